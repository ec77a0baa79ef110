# vfutil terms on the sample root: the edition chosen by --program-kind, --brand and --screen, the
# table it installed, and the name accessors in the current language.
include(${CMAKE_CURRENT_LIST_DIR}/../common/ToolTest.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home")
set(env ${CMAKE_COMMAND} -E env --unset=XDG_CONFIG_HOME --unset=XDG_DATA_HOME
        --unset=VFUTILS_PROGRAM_DIR --unset=VFUTILS_SETTINGS_DIR --unset=VFUTILS_DATA_DIR
        --unset=VFUTILS_GEOID_DIR HOME=${WORK}/home)
set(tool ${env} "${VFUTIL}" --program-dir "${SAMPLE}/program" --settings-dir "${WORK}/settings"
         --data-dir "${WORK}/data" --screen 800x480)
set(layout ${tool} --program-kind 2)
set(small ${env} "${VFUTIL}" --program-dir "${SAMPLE}/program" --settings-dir "${WORK}/settings"
          --data-dir "${WORK}/data" --screen 320x240)

# --- lookup
run(1 ${tool} terms lookup Linework)
expect_error_names("Linework")
run(0 ${layout} terms lookup Linework)
expect_exactly("Polyline\n")
run(0 ${layout} terms lookup "Linework ")
expect_exactly("Polylines\n")
run(0 ${layout} terms lookup "Stake Reports")
expect_exactly("Deviation Reports\n")
run(1 ${layout} terms lookup "stake reports")
run(0 ${tool} --brand second terms lookup "New Job")
expect_exactly("New Project\n")
run(1 ${tool} --brand second --program-kind 7 terms lookup "New Job")
# A small screen shortens first; the layout tables know some short forms, not "Stk Rep.".
run(0 ${small} terms lookup "Stake Reports")
expect_exactly("Stk Rep.\n")
run(0 ${small} --program-kind 2 terms lookup "Stake Reports")
expect_exactly("Stk Rep.\n")
run(0 ${small} --program-kind 2 terms lookup "Pt To Curve")
expect_exactly("Pt To Arc\n")
run(2 ${tool} terms lookup)

# --- list
run(0 ${tool} terms list)
expect_exactly("")
run(0 ${small} terms list)
string(REGEX MATCHALL "[^\n]+\n" lines "${out}")
list(LENGTH lines count)
if(NOT count EQUAL 13)
  message(FATAL_ERROR "expected 13 short forms, got ${count}")
endif()
expect("short\tField Reports\tField Rep.\nshort\tInverse Linework\tInv. Lnwk\n")
run(0 ${small} --program-kind 2 terms list)
string(REGEX MATCHALL "[^\n]+\n" lines "${out}")
list(LENGTH lines count)
if(NOT count EQUAL 255)
  message(FATAL_ERROR "expected 13 short and 242 main rows, got ${count}")
endif()
list(GET lines 12 last_short)
list(GET lines 13 first_main)
if(NOT last_short MATCHES "^short\t" OR NOT first_main STREQUAL "main\t*{1} Staked\t*{1} Laid Out\n")
  message(FATAL_ERROR "short forms first, then the main rows in key order:\n${out}")
endif()
run(0 ${tool} --brand second terms list)
expect("main\t<current job>\t<current project>\n")
expect("main\tVESTRA Documents\tCorvan Documents\n")

# --- names, in the current language
run(0 ${layout} terms names)
expect_exactly("Store Design Pt / Layer\tStore Design Pt / Layer
Auto Topo\tAuto Topo
By Code\tBy Code
By Code String\tBy Code String
Calculate\tCalculate
Grade Stake\tGrade Layout
Style\tStyle
N/A\tN/A
Select Point\tSelect Point
Select Surface\tSelect Surface
Stake\tLayout
Stake Curve\tLayout Arc
Stake Line\tLayout Line
Stake Linework\tLayout Polyline
Stake Point\tLayout Point
Stake Reports\tDeviation Reports
Stake Surface\tLayout Surface
Survey\tMeasure
Topo\tTopo
Code\tCode
Linework\tPolyline
")
run(0 ${layout} terms names --count 2)
expect("Codes\tCodes\nLinework \tPolylines\n")
run(0 ${tool} language select "German (Deutsch)")
run(0 ${layout} terms names --count 0)
expect("Stake Linework\tPolylinie abstecken\n")
expect("Stake Reports\tAbweichungsberichte\n")
expect("Survey\tMessen\n")
expect("Codes\tCodes\nLinework \tPolylinien\n")
run(0 ${tool} terms names)
expect("Stake Linework\tLinienzug abstecken\n")
expect("Linework\tLinienzug\n")
run(0 ${tool} --brand second language translate "New Job" "Job")
expect_exactly("Neues Projekt\nProjekt\n")
run(2 ${tool} terms names --count many)
