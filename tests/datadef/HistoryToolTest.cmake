# vfutil history: runs appended over several processes, writer calls from standard input, the
# chain check, and the exit codes of bad input.
include(${CMAKE_CURRENT_LIST_DIR}/../common/ToolTest.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(file "${WORK}/jobhistory.xml")

run(0 "${VFUTIL}" history append "${file}" Event opened User "a<b")
expect_match("^created\n[0-9A-F]+\n$")
string(REGEX MATCH "[0-9A-F]+" first "${out}")
run(0 "${VFUTIL}" history append "${file}" Event closed)
expect_match("^reopened\n[0-9A-F]+\n$")
string(REGEX MATCH "[0-9A-F]+" second "${out}")
run(0 "${VFUTIL}" history verify "${file}")
expect_match("^checksum 182 ${first} ${first} ok\nchecksum [0-9]+ ${second} ${second} ok\nintact\n$")

# Writer calls from standard input; an entry after the last checksum leaves the file unsealed.
file(WRITE "${WORK}/calls" "begin Job\nelement Name x y\nend\nchecksum\nelement Late z\nclose\n")
execute_process(COMMAND "${VFUTIL}" history write "${file}" INPUT_FILE "${WORK}/calls"
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^[0-9A-F]+\n$")
  message(FATAL_ERROR "history write: exit ${rc}, printed '${out}'")
endif()
run(1 "${VFUTIL}" history verify "${file}")
expect_match("ok\nunsealed\n$")
run(0 "${VFUTIL}" history append "${file}")
run(0 "${VFUTIL}" history verify "${file}")
expect_match("intact\n$")

# An edit outside the writer: the checksum after it no longer holds.
file(READ "${file}" hex HEX)
string(REPLACE "6f0070006500" "4f0070006500" hex "${hex}")  # "ope" -> "Ope" in UTF-16LE
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
execute_process(COMMAND printf "${escaped}" OUTPUT_FILE "${WORK}/edited.xml")
run(1 "${VFUTIL}" history verify "${WORK}/edited.xml")
expect_match("^checksum 182 ${first} [0-9A-F]+ bad\n")
expect_match("damaged\n$")

# Bad input.
file(WRITE "${WORK}/plain.xml" "<?xml version=\"1.0\"?><QuarvelJobHistory/>")
run(1 "${VFUTIL}" history append "${WORK}/plain.xml" Event x)
expect_error_names("plain.xml")
run(1 "${VFUTIL}" history verify "${WORK}/plain.xml")
expect_error_names("plain.xml")
run(1 "${VFUTIL}" history verify "${WORK}/missing.xml")
expect_error_names("missing.xml")
run(2 "${VFUTIL}" history append "${file}" Event)
expect_error_names("Event")
file(WRITE "${WORK}/bad-calls" "begin Job\nfrobnicate\n")
execute_process(COMMAND "${VFUTIL}" history write "${file}" INPUT_FILE "${WORK}/bad-calls"
                ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 2 OR NOT err MATCHES "line 2 'frobnicate'")
  message(FATAL_ERROR "history write of a bad line: exit ${rc}, '${err}'")
endif()
run(0 "${VFUTIL}" history verify "${file}")

# A history cut short from outside reads as malformed; the next append takes out the unfinished
# entry and the file is whole and intact again.
set(cut "${WORK}/cut.xml")
run(0 "${VFUTIL}" history append "${cut}" Event opened User someone)
run(0 "${VFUTIL}" history append "${cut}" Event closed User someone)
execute_process(COMMAND truncate -s 230 "${cut}" RESULT_VARIABLE rc)
run(1 "${VFUTIL}" history verify "${cut}")
expect_match("malformed\n$")
expect_error_names("cut.xml")
run(0 "${VFUTIL}" history append "${cut}" Event again)
run(0 "${VFUTIL}" history verify "${cut}")
expect_match("intact\n$")
file(READ "${cut}" hex HEX)
string(FIND "${hex}" "3c004500760065006e0074003e0061006700610069006e00" again)  # "<Event>again"
if(again EQUAL -1)
  message(FATAL_ERROR "the run after the cut is not in the file")
endif()

# An element named like the seal is renamed, and the file stays intact.
run(0 "${VFUTIL}" history append "${WORK}/cs.xml" CheckSum "not a number")
run(0 "${VFUTIL}" history verify "${WORK}/cs.xml")
expect_match("^checksum [0-9]+ [0-9A-F]+ [0-9A-F]+ ok\nintact\n$")

# Nothing may follow the root's end but close.
file(WRITE "${WORK}/after-calls" "element A x\nchecksum\nend\nelement B y\nclose\n")
execute_process(COMMAND "${VFUTIL}" history write "${WORK}/after.xml"
                INPUT_FILE "${WORK}/after-calls" ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 2 OR NOT err MATCHES "line 4 'element B y'")
  message(FATAL_ERROR "history write after the root's end: exit ${rc}, '${err}'")
endif()
run(0 "${VFUTIL}" history verify "${WORK}/after.xml")
expect_match("intact\n$")
