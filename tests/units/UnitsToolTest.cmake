# vfutil's unit commands: the printed texts and parsed values, one per line, and the exit codes
# of texts that do not read (1) and of unknown units and formats (2); numbers as printed; a value
# a line from standard input. Every check is a case of its own, named by its command line: the
# script goes on past a failing one and fails at the end, listing them.
include(${CMAKE_CURRENT_LIST_DIR}/../common/ToolTest.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(tool "${VFUTIL}" --program-dir "${WORK}/program" --settings-dir "${WORK}/settings"
         --data-dir "${WORK}/data" --geoid-dir "${WORK}/geoid")

# check(<expected stdout> <args>...): exit 0 and exactly that output.
function(check expected)
  tool_case("${ARGN}")
  execute_process(COMMAND ${tool} ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
    tool_fail("exit ${rc}, printed '${out}', expected '${expected}'\n${err}")
  endif()
endfunction()

# fails(<exit code> <text the error line names> <args>...): nothing on stdout.
function(fails expect_rc names)
  tool_case("${ARGN}")
  execute_process(COMMAND ${tool} ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  string(FIND "${err}" "${names}" at)
  if(NOT rc EQUAL expect_rc OR NOT out STREQUAL "" OR at EQUAL -1)
    tool_fail("exit ${rc} (expected ${expect_rc}), printed '${out}', error '${err}' should name "
              "'${names}'")
  endif()
endfunction()

# Stations, negative chainages as positional arguments included.
check("0+12.34\n" station format 12.34 --format 0)
check("12+34.50\n" station format 1234.5 --format 0)
check("-0+05.00\n" station format -5 --format 0)
check("1/234.500\n" station format 1234.5 --format 3 --precision 3)
check("1+50.00\n" station format 45.72 --format 0 --unit Ift)
check("2+05.50\n" station format 45.5 --format 4 --station-length 20)
check("-2+05.50\n" station format -45.5 --format 4 --station-length 20)
check("-3+14.50\n" station format -45.5 --format 5 --station-length 20)
check("2\n" station format 40 --format 4 --station-length 20 --omit-zero)
check("-2+15\n" station format --format 5 --precision 0 --station-length 30.48 -- -46)
check("7+05' 8\"\n" station format 66.8008 --format 4 --precision 0 --unit Ifti --station-length 30.48)
check("120\n" station parse 1+20 --format 0)
check("-120\n" station parse -1+20 --format 0)
check("-80\n" station parse -1+20 --format 5 --station-length 100)
check("12345.6\n" station parse 12/345.6 --format 0)
# A custom station length that is given is the library's to judge, a non-positive one included.
check("Invalid customStationLength\n" station format 45.5 --format 4 --station-length 0)
check("Invalid customStationLength\n" station format -45.5 --format 5 --station-length -20)

# Slopes.
check("0:1\n" slope format 0.00005 --unit 1:X)
check("2.50%\n" slope format 0.025 --unit %)
check("1:40\n" slope format 0.025 --unit 1 --trim)
check("-2.00:1\n" slope format -0.5 --unit X:1)
check("50.000 grd\n" slope format 1 --unit angle --angle-unit grd --precision 3)
check("0.025\n" slope parse 40 --unit 1:X)
check("0.025\n" slope parse 2.5 --unit %)
# What slope format prints reads back.
check("0.025\n" slope parse 2.50% --unit %)
check("0.025\n" slope parse 1:40.00 --unit 1:X)
check("0.025\n" slope parse 40.00:1 --unit X:1)
check("-0.5\n" slope parse -2.00:1 --unit X:1)
check("0.9999999999999999\n" slope parse "50.000 grd" --unit angle --angle-unit grd)

# Lengths, sums, feet and inches, conversions, areas.
check("2.001\n" length sum 1e-3+2)
check("2\nkm\n" length format 1500 --unit m --precision 0 --auto)
check("0.5\nmm\n" length format 0.0005 --unit m --precision 0 --auto)
check("0.005\nm\n" length format 0.005 --unit m --precision 0 --auto)
check("1.243\nmi\n" length format 2000 --unit USft --auto)
check("#####\n" length format 1e65 --unit m)
check("5' 6.00\"\n" length format 1.6764033528 --unit USfti --precision 2)
check("-0.500\n" length format -0.5 --unit 0)
check("12\n" length parse 12 --unit USft)
check("0.3048\n" length parse 1if --unit m)
check("4.109601219202438\n" length parse 3.5m+2uf --unit m)
check("5.541666666666667\n" feet-inches parse "5' 6\" 1/2")
check("66.5\n" feet-inches parse "5' 6\" 1/2" --as inches)
check("0.3048\n" convert 1 --from Ift --to m)
check("80\n" convert 5280 --from USft --to USch)
# Every length unit the tool offers, or a refusal.
check("5000\n" convert 5 --from km --to m)
check("0.005\n" convert 5 --from m --to km)
check("1609.344\n" convert 1 --from mi --to m)
check("5280\n" convert 1 --from mi --to Ift)
check("0.9144\n" convert 1 --from Iyd --to m)
check("3\n" convert 1 --from USyd --to USft)
check("1760\n" convert 1 --from mi --to Iyd)
check("1.23\n" area format 12345 --precision 2)
# Numbers are read correctly rounded: this decimal lies just above the halfway point between
# 2^53 and the next double, so it reads as the one above.
check("9007199254740994\n" convert --from m --to m -- 9007199254740993.0000001)
check("9007199254740994\n" station format 9007199254740993.0000001 --format 1 --precision 0)
# What the tool prints for values beyond numbers reads back.
check("inf\n" convert inf --from m --to m)
check("-inf\n" convert --from m --to m -- -inf)

# Angles, latitudes and longitudes.
check("12°34'56.6\"\n" angle format 12.5824 --unit dms --precision 1)
check("-120°\n" angle format -120 --unit deg --signed --precision 0)
check("240°\n" angle format -120 --unit deg --precision 0)
check("12°34.500'\n" angle format 12.575 --unit 6 --precision 1)
check("12.5\n" angle parse 12.3 --unit dms)
check("-80\n" angle parse -80 --unit deg --signed)
check("280\n" angle parse -80 --unit deg)
check("90\n" angle parse 100 --unit grd)
check("-47.5\n" latitude parse "47°30'S" --unit dms)
check("-120\n" longitude parse 120W --unit deg)
check("47.5\n" latitude parse N47:30 --unit dms)
check("-47.5\n" latitude parse "47d30'S" --unit dms)

# Build information: program, version with the build number, date with its comma.
execute_process(COMMAND ${tool} build-info --plain OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES
   "^VESTRA Field\n[0-9]+\\.[0-9]+ \\(build [0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]\\)\n[A-Z][a-z][a-z], [0-9]+ [0-9][0-9][0-9][0-9]\n$")
  message(FATAL_ERROR "build-info --plain: exit ${rc}, printed '${out}'")
endif()

# Texts that do not read: exit 1, naming the text.
fails(1 "5m3" length parse 5m3 --unit m)
fails(1 "abc" length sum abc)
fails(1 "a+20" station parse a+20 --format 0)
fails(1 "abc" angle parse abc --unit deg)
fails(1 "91" latitude parse 91 --unit deg)
fails(1 "N47S" latitude parse N47S --unit dms)
fails(1 "5' 6 1/2\"" feet-inches parse "5' 6 1/2\"")
fails(1 "x" slope parse x --unit %)
# Unknown units and formats, missing station lengths: exit 2.
fails(2 "xx" length format 1 --unit xx)
fails(2 "15" length parse 1 --unit 15)
fails(2 "7" angle format 1 --unit 7)
fails(2 "--format" station format 1 --format 9)
fails(2 "--station-length" station format 1 --format 4)
fails(2 "1,5" station format 1 --format 4 --station-length 1,5)
fails(2 "12a" convert 12a --from m --to m)
fails(2 "Deg" convert 5 --from Deg --to m)
fails(2 "Deg" convert 5 --from m --to Deg)
fails(1 "1:0" slope parse 1:0 --unit 1:X)
fails(2 "--station-length" station parse 1+20 --format 5 --station-length -3)
fails(2 "TEXT" length sum)

# --- Numbers as printed: positional within everyday magnitudes, exponents far outside, no sign
# on a zero; --precision gives exactly that many decimals, correctly rounded (2.675 is stored
# just below the halfway point).
foreach(case IN ITEMS "1e5|100000" "1000000|1000000" "0.1|0.1" "-1234.5|-1234.5" "1e-6|0.000001"
                      "1e-7|1e-07" "1e15|1000000000000000" "1e16|1e+16" "1e20|1e+20" "-0|0"
                      "123456789012345.6|123456789012345.6")
  string(REPLACE "|" ";" pair "${case}")
  list(GET pair 0 given)
  list(GET pair 1 printed)
  check("${printed}\n" convert --from m --to m -- ${given})
endforeach()
check("100000\n" station parse 1000+00 --format 0)
check("2.67\n" convert 2.675 --from m --to m --precision 2)
check("3\n" convert 2.675 --from m --to m --precision 0)
check("0.30480000000000002\n" length parse 1if --unit m --precision 17)
check("0.000\n" convert --from m --to m --precision 3 -- -0.0001)
check("-0.001\n" convert --from m --to m --precision 3 -- -0.0006)
check("47.500\n" latitude parse N47:30 --unit dms --precision 3)
fails(2 "--precision" convert 1 --from m --to m --precision 18)

# --- A value a line from standard input for "-": a result a line, a line that does not read
# left empty there and named by its number on standard error, exit 1 at the end. A CR before the
# line break and a last line without one are values like the others.
# batch(<exit code> <input> <expected stdout> <expected stderr regex or ""> <args>...)
function(batch expect_rc input expected errors)
  tool_case("${ARGN} < '${input}'")
  file(WRITE "${WORK}/batch-in" "${input}")
  execute_process(COMMAND ${tool} ${ARGN} INPUT_FILE "${WORK}/batch-in" OUTPUT_VARIABLE out
                  ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL expect_rc OR NOT out STREQUAL expected OR
     (errors STREQUAL "" AND NOT err STREQUAL "") OR NOT err MATCHES "${errors}")
    tool_fail("exit ${rc} (expected ${expect_rc}), printed '${out}' (expected '${expected}'), "
              "error '${err}'")
  endif()
endfunction()
batch(0 "1000\n2500\r\n-5" "10+00.00\n25+00.00\n-0+05.00\n" "" station format - --format 0)
batch(1 "1+20\nx+1\n\n12/345.6\n" "120\n\n\n12345.6\n"
      "^vfutil: line 2: 'x\\+1' is not a station\nvfutil: line 3: '' is not a station\n.*2 of 4"
      station parse - --format 0)
batch(1 "1e5\n12a\n0.1" "100000\n\n0.1\n" "line 2: '12a' is not a number" convert - --from m --to m)
batch(0 "1.2345\n-0.0001\n" "1.23\n0.00\n" "" convert - --from m --to m --precision 2)
# Each line of a batch sum is one sum.
batch(0 "1e-3+2\n1+1+1\n" "2.001\n3\n" "" length sum -)
# --auto keeps one line per value: the unit after a tab.
batch(0 "1500\n0.005\n" "2\tkm\n0.005\tm\n" "" length format - --unit m --precision 0 --auto)
batch(1 "47°30'S\n91\n" "-47.5\n\n" "line 2: '91' is not a latitude" latitude parse - --unit dms)
batch(0 "" "" "" angle parse - --unit deg)
# A line past the limit (a binary file piped in by mistake) is one refused value, never held
# whole; the lines around it still read.
string(REPEAT "1234567890" 110000 long)
batch(1 "5\n${long}${long}\n7" "5\n\n7\n" "^vfutil: line 2: longer than 1048576 bytes\n"
      convert - --from m --to m)
batch(0 "5' 6\" 1/2\n" "66.5\n" "" feet-inches parse - --as inches)
batch(0 "0.025\n" "2.50%\n" "" slope format - --unit %)
batch(0 "12345\n" "1.23\n" "" area format - --precision 2)
# The units are the command line's: a refused one stops the run before any value is read.
batch(2 "5\n" "" "--from Deg" convert - --from Deg --to m)
tool_cases_end()

# 100000 values in one run, and their results read back.
set(values "")
foreach(i RANGE 1 1000)
  string(APPEND values "${i}.25\n-${i}\n")
endforeach()
string(REPEAT "${values}" 50 values)
file(WRITE "${WORK}/many" "${values}")
execute_process(COMMAND ${tool} station format - --format 0 INPUT_FILE "${WORK}/many"
                COMMAND ${tool} station parse - --format 0 OUTPUT_VARIABLE out
                RESULTS_VARIABLE codes)
if(NOT codes STREQUAL "0;0" OR NOT out STREQUAL values)
  string(LENGTH "${out}" got)
  message(FATAL_ERROR "100000 stations through format and parse: exit ${codes}, ${got} bytes back")
endif()

# Results that cannot be written end the run: a full device, a reader that has gone.
execute_process(COMMAND ${tool} convert - --from m --to m INPUT_FILE "${WORK}/many"
                OUTPUT_FILE /dev/full ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT err MATCHES "standard output cannot be written: No space left")
  message(FATAL_ERROR "a batch into a full device: exit ${rc}, ${err}")
endif()
execute_process(COMMAND ${tool} convert - --from m --to m INPUT_FILE "${WORK}/many"
                COMMAND head -c 1 OUTPUT_QUIET ERROR_VARIABLE err RESULTS_VARIABLE codes)
if(NOT codes STREQUAL "1;0" OR NOT err MATCHES "Broken pipe")
  message(FATAL_ERROR "a batch into a closed pipe: exit ${codes}, ${err}")
endif()
