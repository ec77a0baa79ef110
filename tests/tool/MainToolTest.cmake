# What every vfutil command shares: --help lists the commands by subsystem, in a fixed order;
# whatever escapes a command ends the run with one line and exit 1, never an abort; results that
# cannot be written are a failure.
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
  list(FIND placed "${expected}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "'${expected}' not listed so:\n${placed}")
  endif()
endforeach()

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
