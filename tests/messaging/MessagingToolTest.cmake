# vfutil timers and vfutil tasks on good and bad input: output lines and exit codes.
include(${CMAKE_CURRENT_LIST_DIR}/../common/ToolTest.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(vfutil "${VFUTIL}" --program-dir "${WORK}/program" --settings-dir "${WORK}/settings"
           --data-dir "${WORK}/data" --geoid-dir "${WORK}/geoid")

# Three callback timers and the GUI timer, every 100 ms for 2 s; then the shutdown.
run(0 ${vfutil} timers --count 3 --interval 100 --duration 2)
foreach(id 1 2 3)
  tool_case("callback timer ${id}")
  expect_match("(^|\n)callback ${id} [0-9]+\n")
endforeach()
tool_cases_end()
expect_match("(^|\n)gui 1000001 [0-9]+\n")
expect_match("\nshutdown [0-9]+\\.[0-9]\n$")

# Five tasks: job 2 fails with its number, job 4 is interrupted, the rest succeed.
run(0 ${vfutil} tasks --jobs 5 --fail 2 --interrupt 4)
expect_match("(^|\n)task 301 0\n")
expect_match("(^|\n)task 302 2\n")
expect_match("(^|\n)task 303 0\n")
expect_match("(^|\n)task 304 -2147483647\n")
expect_match("(^|\n)task 305 0\n")
string(REGEX MATCHALL "task " lines "${out}")
list(LENGTH lines n)
if(NOT n EQUAL 5)
  message(FATAL_ERROR "expected 5 completions:\n${out}")
endif()

# Usage errors exit 2 with one line naming the input.
run(2 ${vfutil} timers --count 100 --interval 100)
expect_error_names("--count 100")
run(2 ${vfutil} timers --interval 100 --duration 0)
expect_error_names("--duration 0")
run(2 ${vfutil} timers --interval -5)
expect_error_names("--interval")
run(2 ${vfutil} timers)
expect_error_names("--interval")
run(2 ${vfutil} tasks --jobs 3 --interrupt 4)
expect_error_names("--interrupt 4")
run(2 ${vfutil} tasks --jobs 0)
expect_error_names("--jobs")
