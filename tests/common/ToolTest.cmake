# Helpers for the vfutil scripts run with cmake -P: run the tool, then check what it printed.

# run(<exit code> <command>...): runs the command, fails unless it exits with that code, and
# leaves its standard output in `out` and its standard error in `err`.
function(run expect_rc)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL expect_rc)
    message(FATAL_ERROR "${ARGN}: exit ${rc}, expected ${expect_rc}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# The last run printed `text` somewhere.
function(expect text)
  string(FIND "${out}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing '${text}' in:\n${out}")
  endif()
endfunction()

# The last run printed exactly `text`.
function(expect_exactly text)
  if(NOT out STREQUAL text)
    message(FATAL_ERROR "expected '${text}', got '${out}'")
  endif()
endfunction()

# What the last run printed matches `regex`.
function(expect_match regex)
  if(NOT out MATCHES "${regex}")
    message(FATAL_ERROR "no match for '${regex}' in:\n${out}")
  endif()
endfunction()

# The last run's error line names `text`.
function(expect_error_names text)
  string(FIND "${err}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the error line does not name '${text}':\n${err}")
  endif()
endfunction()
