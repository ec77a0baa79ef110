# vfutil settings and vfutil debug on good and bad input: output and exit codes.
include(${CMAKE_CURRENT_LIST_DIR}/../common/ToolTest.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/program" "${WORK}/settings" "${WORK}/data")
set(tool "${VFUTIL}" --program-dir "${WORK}/program" --settings-dir "${WORK}/settings"
         --data-dir "${WORK}/data" --geoid-dir "${WORK}/geoid")

run(0 ${tool} settings path)
expect_exactly("${WORK}/settings/vsf_field/VESTRA_Field.ini\n")

# Absent settings: get prints the default, try fails.
run(0 ${tool} settings get 2017 --type int --default 5)
expect_exactly("5\n")
run(0 ${tool} settings get lng)
expect_exactly("\n")
run(1 ${tool} settings try 2017 --type int)
expect_error_names("2017")

# Set by number and by key, read back by the other.
run(0 ${tool} settings set UserInterfaceScale 1.5 --type double)
run(0 ${tool} settings get 13 --type double)
expect_exactly("1.5\n")
run(0 ${tool} settings set 2057 "Deutsch (Schweiz)")
run(0 ${tool} settings try lng)
expect_exactly("Deutsch (Schweiz)\n")
run(0 ${tool} settings set 2017 -7 --type int)
run(0 ${tool} settings try DistanceError --type int64)
expect_exactly("-7\n")
run(0 ${tool} settings set 1000 0 --type uint)
run(1 ${tool} settings try 1000 --type uint)
run(0 ${tool} settings set WiFiDriverSettings 1 --type uint)

run(0 ${tool} settings list)
expect_exactly("12 Settings UserInterfaceScale 1.5\n13 Settings UserInterfaceScale 1.5\n1000 Security PasswordKey1000 0\n2017 Settings DistanceError -7\n2056 DontAsk WiFiDriverSettings 1\n2057 Settings lng Deutsch (Schweiz)\n")

run(0 ${tool} settings delete 2056)
run(1 ${tool} settings try 2056)
file(READ "${WORK}/settings/vsf_field/VESTRA_Field.ini" bytes HEX)
string(SUBSTRING "${bytes}" 0 4 bom)
if(NOT bom STREQUAL "fffe")
  message(FATAL_ERROR "the settings file is not UTF-16 with a byte-order mark: ${bom}")
endif()
string(FIND "${bytes}" "44006f006e007400410073006b00" dontask)  # "DontAsk" in UTF-16LE
if(NOT dontask EQUAL -1)
  message(FATAL_ERROR "the emptied DontAsk section is still in the file")
endif()

# Numbers and keys that name no setting: exit 1, naming the input.
foreach(bad 0 7 2045 2092 99999999999 NoSuchKey userinterfacescale)
  tool_case("settings get ${bad}")
  run(1 ${tool} settings get ${bad})
  expect_error_names("${bad}")
endforeach()
tool_cases_end()
# Values and defaults that are not of the type, and unknown types: usage errors.
run(2 ${tool} settings set 2017 abc --type int)
expect_error_names("abc")
run(2 ${tool} settings set 2017 4294967296 --type uint)
run(2 ${tool} settings get 2017 --type double --default x1)
expect_error_names("x1")
run(2 ${tool} settings get 2017 --type float)
run(2 ${tool} settings set 2017)
run(2 ${tool} settings)

# A settings file that is there but cannot be read (a folder, a FIFO, a file over the reader's
# size cap) is never replaced by a save, nor read as if it held no settings: exit 1, saying so
# at once.
file(MAKE_DIRECTORY "${WORK}/blocked/vsf_field/VESTRA_Field.ini")
run(1 "${VFUTIL}" --settings-dir "${WORK}/blocked" settings set 2017 1 --type int)
expect_error_names("VESTRA_Field.ini")
expect_error_names("could not be read")
file(MAKE_DIRECTORY "${WORK}/fifo/vsf_field" "${WORK}/huge/vsf_field")
execute_process(COMMAND mkfifo "${WORK}/fifo/vsf_field/VESTRA_Field.ini" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mkfifo failed")
endif()
run(1 timeout 60 "${VFUTIL}" --settings-dir "${WORK}/fifo" settings get 2017 --type int --default 4)
expect_error_names("could not be read: is not a regular file")
run(1 timeout 60 "${VFUTIL}" --settings-dir "${WORK}/fifo" settings set 2017 1 --type int)
expect_error_names("could not be read")
if(NOT IS_DIRECTORY "${WORK}/fifo/vsf_field" OR IS_DIRECTORY "${WORK}/fifo/vsf_field/VESTRA_Field.ini")
  message(FATAL_ERROR "the FIFO's folder changed")
endif()
execute_process(COMMAND truncate -s 65M "${WORK}/huge/vsf_field/VESTRA_Field.ini")
run(1 "${VFUTIL}" --settings-dir "${WORK}/huge" settings delete 2017)
expect_error_names("could not be read")
file(SIZE "${WORK}/huge/vsf_field/VESTRA_Field.ini" size)
if(NOT size EQUAL 68157440)
  message(FATAL_ERROR "the unreadable settings file was replaced (now ${size} bytes)")
endif()

# A run with explicit roots writes its log under the settings root and nothing under the home
# folder, not even the lines logged before the tool read its options.
file(MAKE_DIRECTORY "${WORK}/home")
run(0 ${CMAKE_COMMAND} -E env --unset=XDG_CONFIG_HOME --unset=XDG_DATA_HOME
    --unset=XDG_STATE_HOME --unset=XDG_CACHE_HOME --unset=VFUTILS_SETTINGS_DIR
    --unset=VFUTILS_DATA_DIR --unset=VFUTILS_GEOID_DIR --unset=VFUTILS_PROGRAM_DIR
    HOME=${WORK}/home ${tool} settings get 2017)
file(GLOB_RECURSE home_files LIST_DIRECTORIES true "${WORK}/home/*")
if(home_files)
  message(FATAL_ERROR "the run wrote under the home folder: ${home_files}")
endif()
file(READ "${WORK}/settings/vfutils.log" log)
foreach(line "TRACE init vfutils.dll" "TRACE shutdown vfutils.dll")
  tool_case("the log under the settings root holds '${line}'")
  string(FIND "${log}" "${line}" at)
  if(at EQUAL -1)
    tool_fail("it does not:\n${log}")
  endif()
endforeach()
tool_cases_end()

# Eight runs setting eight settings at the same moment (the commands of one execute_process run
# at once): every value stays, and so does what was there before.
set(at_once)
foreach(n RANGE 1 8)
  list(APPEND at_once COMMAND ${tool} settings set 200${n} v${n})
endforeach()
execute_process(${at_once} RESULTS_VARIABLE codes OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT codes STREQUAL "0;0;0;0;0;0;0;0")
  message(FATAL_ERROR "settings set at once: exit codes ${codes}\n${err}")
endif()
foreach(n RANGE 1 8)
  run(0 ${tool} settings try 200${n})
  expect_exactly("v${n}\n")
endforeach()
run(0 ${tool} settings try lng)
expect_exactly("Deutsch (Schweiz)\n")

# debug: defaults without the file, then the file's values, in record order.
run(0 ${tool} debug)
expect("FilePresent = false\nPP = false\nAvgStat = false\n")
expect("Rtk3PDOP = 4\n")
expect("Varenn.WiFi.A.security = 4294967295\n")
expect("MCBucketFile = excavator_bucket.x\n")
expect("TovlStartup = (none)\n")
expect("ExcavatorDimensions/BoomPivotHeight = (absent)\n")
expect("Simulator/SimulateDataLinkAge = true\nSwitchRtkToStaticForTopo = false\nWmrScanWifiDebug = false\n")
file(WRITE "${WORK}/program/debug_mode.ini"
  "[Settings]\nLiveVideo=Yes\nKX+ClientIp=10.0.0\nMCInitScriptPath=mc.txt\nRosSpinFrequency=12\n"
  "[TovlStartup]\n0=first\n1=second\n3=skipped\n[ExcavatorDimensions]\nBoomLength=4.5\n")
run(0 ${tool} debug)
expect("FilePresent = true\n")
expect("LiveVideo = true\n")
expect("KX+ClientIp = \n")
expect("TovlStartup/0 = first\nTovlStartup/1 = second\nShowOmbrelParameters = true\n")
expect("MCInitScriptPath = ${WORK}/program/kordata/mc.txt\n")
expect("ExcavatorDimensions/BoomLength = 4.5\n")
expect("RosSpinFrequency = 12\n")
