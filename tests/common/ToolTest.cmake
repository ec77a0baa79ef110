# Helpers for the vfutil scripts run with cmake -P: run the tool, then check what it printed.
#
# Outside a named case a failed check stops the script, naming the command that failed. A table
# names each of its cases with tool_case(<name>): a failed check then reports the case by name
# and skips the rest of that case, the table goes on with the next one, and tool_cases_end()
# after the table fails the script if any case failed, listing them.
include(${CMAKE_CURRENT_LIST_DIR}/Scratch.cmake)

# tool_case(<name>): the checks that follow belong to the case `name`, until the next tool_case
# or tool_cases_end.
function(tool_case name)
  set_property(GLOBAL PROPERTY TOOL_CASE "${name}")
  set_property(GLOBAL PROPERTY TOOL_CASE_FAILED OFF)
endfunction()

# tool_cases_end(): ends a table of cases; fails the script if any of them failed.
function(tool_cases_end)
  get_property(failed GLOBAL PROPERTY TOOL_FAILED_CASES)
  set_property(GLOBAL PROPERTY TOOL_CASE "")
  set_property(GLOBAL PROPERTY TOOL_CASE_FAILED OFF)
  set_property(GLOBAL PROPERTY TOOL_FAILED_CASES "")
  if(failed)
    list(LENGTH failed count)
    list(JOIN failed "\n  " names)
    message(FATAL_ERROR "${count} case(s) failed:\n  ${names}")
  endif()
endfunction()

# tool_fail(<text>...): the current check failed. In a case: reported with the case's name, the
# rest of the case skipped; otherwise the script stops.
function(tool_fail)
  string(JOIN "" text ${ARGN})
  get_property(name GLOBAL PROPERTY TOOL_CASE)
  if("${name}" STREQUAL "")
    message(FATAL_ERROR "${text}")
  endif()
  message(SEND_ERROR "case '${name}' failed: ${text}")
  set_property(GLOBAL PROPERTY TOOL_CASE_FAILED ON)
  set_property(GLOBAL APPEND PROPERTY TOOL_FAILED_CASES "${name}")
endfunction()

# tool_case_failed(<out-variable>): whether the current case has failed already (its remaining
# checks are skipped then).
function(tool_case_failed out)
  get_property(failed GLOBAL PROPERTY TOOL_CASE_FAILED)
  if(failed)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# run(<exit code> <command>...): runs the command, fails unless it exits with that code, and
# leaves its standard output in `out` and its standard error in `err`.
function(run expect_rc)
  tool_run_from("" ${expect_rc} ${ARGN})
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# run_with(<exit code> <input text> <command>...): run() with the text on standard input.
function(run_with expect_rc input)
  file(WRITE "${WORK}/stdin" "${input}")
  tool_run_from("${WORK}/stdin" ${expect_rc} ${ARGN})
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# tool_run_from(<input file or ""> <exit code> <command>...): what run() and run_with() share.
function(tool_run_from input_file expect_rc)
  set(out "" PARENT_SCOPE)
  set(err "" PARENT_SCOPE)
  tool_case_failed(skip)
  if(skip)
    return()
  endif()
  set(input)
  if(NOT "${input_file}" STREQUAL "")
    set(input INPUT_FILE "${input_file}")
  endif()
  execute_process(COMMAND ${ARGN} ${input} OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL expect_rc)
    list(JOIN ARGN " " command)
    tool_fail("${command}: exit ${rc}, expected ${expect_rc}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# The last run printed `text` somewhere.
function(expect text)
  tool_case_failed(skip)
  string(FIND "${out}" "${text}" at)
  if(NOT skip AND at EQUAL -1)
    tool_fail("missing '${text}' in:\n${out}")
  endif()
endfunction()

# The last run printed exactly `text`.
function(expect_exactly text)
  tool_case_failed(skip)
  if(NOT skip AND NOT out STREQUAL text)
    tool_fail("expected '${text}', got '${out}'")
  endif()
endfunction()

# What the last run printed matches `regex`.
function(expect_match regex)
  tool_case_failed(skip)
  if(NOT skip AND NOT out MATCHES "${regex}")
    tool_fail("no match for '${regex}' in:\n${out}")
  endif()
endfunction()

# The last run's error line names `text`.
function(expect_error_names text)
  tool_case_failed(skip)
  string(FIND "${err}" "${text}" at)
  if(NOT skip AND at EQUAL -1)
    tool_fail("the error line does not name '${text}':\n${err}")
  endif()
endfunction()
