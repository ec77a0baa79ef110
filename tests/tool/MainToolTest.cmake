# What every vfutil command shares: --help lists the commands by subsystem, in a fixed order;
# whatever escapes a command ends the run with one line and exit 1, never an abort; results that
# cannot be written are a failure; "-" is standard input or output, or refused, never a file.
include(${CMAKE_CURRENT_LIST_DIR}/../common/ToolTest.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(tool "${VFUTIL}" --program-dir "${SAMPLE}/program" --settings-dir "${WORK}/settings"
         --data-dir "${WORK}/data" --geoid-dir "${WORK}/geoid")

# --- Commands by subsystem, the subsystems in the library's order.
run(0 ${tool} --help)
string(FIND "${out}" "\nLibrary frame:" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no commands by subsystem in:\n${out}")
endif()
string(SUBSTRING "${out}" ${at} -1 listing)
# "Heading|command" for every command listed, and the headings in the order printed.
string(REGEX MATCHALL "\n[A-Z][^\n]*:|\n  [a-z-]+" entries "${listing}")
set(placed "")
set(headings "")
foreach(entry IN LISTS entries)
  string(STRIP "${entry}" entry)
  if(entry MATCHES ":$")
    string(REGEX REPLACE ":$" "" heading "${entry}")
    list(APPEND headings "${heading}")
  else()
    list(APPEND placed "${heading}|${entry}")
  endif()
endforeach()
set(order "Library frame" "Application folders and files" "Settings and configuration"
          "Units and formatting" "Spatial index" "Messaging, timers and threads" "Localisation"
          "Vector images" "Data files and instrument records" "Security and diagnostics"
          "Desktop integration" "Auxiliary data")
set(last -1)
foreach(heading IN LISTS headings)
  list(FIND order "${heading}" rank)
  if(rank LESS_EQUAL last)
    message(FATAL_ERROR "heading '${heading}' out of the subsystems' order: ${headings}")
  endif()
  set(last ${rank})
endforeach()
foreach(expected IN ITEMS
        "Library frame|info" "Application folders and files|folders"
        "Application folders and files|lastfolder" "Application folders and files|jobfile"
        "Settings and configuration|settings" "Settings and configuration|debug"
        "Units and formatting|length" "Units and formatting|station"
        "Units and formatting|build-info" "Messaging, timers and threads|timers"
        "Settings and configuration|config" "Messaging, timers and threads|tasks"
        "Localisation|locale" "Localisation|language" "Vector images|image"
        "Data files and instrument records|history" "Security and diagnostics|password"
        "Security and diagnostics|cipher" "Desktop integration|instance" "Auxiliary data|suggest"
        "Settings and configuration|classes" "Auxiliary data|providers")
  tool_case("--help lists '${expected}'")
  list(FIND placed "${expected}" found)
  if(found EQUAL -1)
    tool_fail("not listed so:\n${placed}")
  endif()
endforeach()
tool_cases_end()

# --- An exception that escapes a command: the tasks' threads cannot start in an address space
# too small for their stacks. The sanitizers need the address space they reserve, so their
# builds skip this.
if(NOT SANITIZED)
  run(1 sh -c "ulimit -v 600000 && exec \"$@\"" sh ${tool} tasks --jobs 1000)
  expect_error_names("tasks --jobs 1000: ")
  string(REGEX MATCHALL "\n" breaks "${err}")
  list(LENGTH breaks lines)
  if(NOT lines EQUAL 1 OR err MATCHES "terminate")
    message(FATAL_ERROR "expected one line on standard error:\n${err}")
  endif()
endif()

# --- Results that never reach their reader: a full device.
execute_process(COMMAND ${tool} info OUTPUT_FILE /dev/full ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT err MATCHES "standard output")
  message(FATAL_ERROR "info into a full device: exit ${rc}, ${err}")
endif()

# --- "-" for a file: standard input and output where a stream fits. Run in a folder of their
# own, where nothing named "-" may appear.
set(here "${WORK}/streams")
file(MAKE_DIRECTORY "${here}")
file(WRITE "${here}/plain" "plain text\n")
execute_process(COMMAND ${tool} cipher encrypt INPUT_FILE "${here}/plain"
                COMMAND ${tool} cipher decrypt --in - --out - WORKING_DIRECTORY "${here}"
                OUTPUT_VARIABLE out RESULTS_VARIABLE codes)
if(NOT codes STREQUAL "0;0" OR NOT out STREQUAL "plain text\n")
  message(FATAL_ERROR "cipher through a pipe: exit ${codes}, printed '${out}'")
endif()
file(WRITE "${here}/line.geojson" [=[{"type":"FeatureCollection","features":[{"type":"Feature",
"properties":{"name":"A"},"geometry":{"type":"LineString","coordinates":[[0,0],[10,10]]}}]}]=])
execute_process(COMMAND ${tool} image import - - INPUT_FILE "${here}/line.geojson"
                COMMAND ${tool} image render - --out - --size 20x10 WORKING_DIRECTORY "${here}"
                OUTPUT_FILE "${here}/line.png" RESULTS_VARIABLE codes)
file(READ "${here}/line.png" signature LIMIT 8 HEX)
if(NOT codes STREQUAL "0;0" OR NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "image import and render through a pipe: exit ${codes}, starts ${signature}")
endif()
execute_process(COMMAND ${tool} packet build 1 2 COMMAND ${tool} packet decode - --hex
                WORKING_DIRECTORY "${here}" OUTPUT_VARIABLE out RESULTS_VARIABLE codes)
if(NOT codes STREQUAL "0;0" OR NOT out STREQUAL "packet 0 1 2 0 0 -\n")
  message(FATAL_ERROR "packet build into decode -: exit ${codes}, printed '${out}'")
endif()
# Where a stream cannot stand for the file (locked and replaced in place, a folder, the trash),
# "-" is a usage error naming the argument.
foreach(args IN ITEMS "suggest;top;--dict;-" "history;append;-;point;1" "config;list;--file;-"
                      "language;unpack;x.zip;-" "trash;-" "battery;--power-root;-" "info;--data-dir;-")
  tool_case("'-' refused by ${args}")
  execute_process(COMMAND ${tool} ${args} WORKING_DIRECTORY "${here}" INPUT_FILE "${here}/plain"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "'-' cannot stand for standard input or output here: ")
    tool_fail("exit ${rc}, ${err}")
  endif()
endforeach()
tool_cases_end()
if(EXISTS "${here}/-")
  message(FATAL_ERROR "a file named '-' was made")
endif()
