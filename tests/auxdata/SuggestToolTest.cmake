# vfutil suggest: a word list imported with bad lines, completions, uses, the exchange form and
# its reading back, and the exit codes of bad input.
include(${CMAKE_CURRENT_LIST_DIR}/../common/ToolTest.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(dict "${WORK}/dict.txt")

string(ASCII 1 ctrl)
file(WRITE "${WORK}/words.txt"
     "North Gate\t3\r\nnorth\nMüller\t7\n\n\tlost\nx${ctrl}y\ngate\t70000\n  Nordpol  \t2\n")
run(0 "${VFUTIL}" suggest import "${WORK}/words.txt" --dict "${dict}")
expect_exactly("imported 4, skipped 3\n")
expect_error_names("words.txt:5: no word")
expect_error_names("words.txt:6: control character")
expect_error_names("words.txt:7: count")
file(READ "${dict}" stored)
if(NOT stored STREQUAL "North Gate\t3\nnorth\t0\nMüller\t7\nNordpol\t2\n")
  message(FATAL_ERROR "stored:\n${stored}")
endif()

run(0 "${VFUTIL}" suggest lookup NO --dict "${dict}" --max 3)
expect_exactly("Nordpol\t2\nNorth Gate\t3\nnorth\t0\n")
run(0 "${VFUTIL}" suggest lookup mü --dict "${dict}")
expect("Müller\t7\n")
run(0 "${VFUTIL}" suggest lookup ga --dict "${dict}" --max 1)
expect_exactly("North Gate\t3\n")
run(0 "${VFUTIL}" suggest use "north gate" --dict "${dict}")
expect_exactly("4\n")
run(0 "${VFUTIL}" suggest use "Ostkreuz" --dict "${dict}")
expect_exactly("0\n")
run(0 "${VFUTIL}" suggest top --dict "${dict}")
expect_exactly("Müller\t7\nNorth Gate\t4\nNordpol\t2\n")
run(0 "${VFUTIL}" suggest stats --dict "${dict}")
expect_match("^Words: 5\nTables: 10\nBuckets: [0-9]+\nEntries: [0-9]+\nIndexMemoryUsage: [0-9]+\n$")

run(0 "${VFUTIL}" suggest export --dict "${dict}" --text "${WORK}/t.txt" --counts "${WORK}/c.bin")
expect_exactly("5\n3\n")
file(SIZE "${WORK}/c.bin" size)
if(NOT size EQUAL 18)
  message(FATAL_ERROR "counts: ${size} bytes")
endif()
run(0 "${VFUTIL}" suggest load --text "${WORK}/t.txt" --counts "${WORK}/c.bin" --dict "${WORK}/d2.txt")
expect_exactly("5\n")
file(READ "${WORK}/d2.txt" loaded)
# The uses sorted the recent order by count.
if(NOT loaded STREQUAL "Müller\t3\nNorth Gate\t2\nNordpol\t1\nnorth\t0\nOstkreuz\t0\n")
  message(FATAL_ERROR "loaded:\n${loaded}")
endif()

# Bad input: nothing is written in its place.
file(WRITE "${WORK}/short.bin" "12345")
run(1 "${VFUTIL}" suggest load --text "${WORK}/t.txt" --counts "${WORK}/short.bin" --dict "${WORK}/d3.txt")
expect_error_names("short.bin")
if(EXISTS "${WORK}/d3.txt")
  message(FATAL_ERROR "d3.txt written after a failed load")
endif()
run(1 "${VFUTIL}" suggest lookup x --dict "${WORK}/missing.txt")
expect_error_names("missing.txt")
run(1 "${VFUTIL}" suggest import "${WORK}/nowhere.txt" --dict "${dict}")
expect_error_names("nowhere.txt")
file(WRITE "${WORK}/broken.txt" "a\t1\nb\n")
run(1 "${VFUTIL}" suggest import "${WORK}/words.txt" --dict "${WORK}/broken.txt")
expect_error_names("broken.txt:2")
file(READ "${WORK}/broken.txt" kept)
if(NOT kept STREQUAL "a\t1\nb\n")
  message(FATAL_ERROR "broken.txt was rewritten")
endif()
run(2 "${VFUTIL}" suggest use "" --dict "${dict}")
run(2 "${VFUTIL}" suggest lookup x --dict "${dict}" --max 0)
run(0 "${VFUTIL}" suggest lookup zzz --dict "${dict}" --max 3)

# A word that is not UTF-8 is refused, not stored with U+FFFD in its place.
file(WRITE "${WORK}/small.txt" "gate\t1\n")
run(2 sh -c "\"$0\" suggest use \"$(printf 'caf\\351')\" --dict \"$1\"" ${VFUTIL} "${WORK}/small.txt")
expect_error_names("not UTF-8")
file(READ "${WORK}/small.txt" kept)
if(NOT kept STREQUAL "gate\t1\n")
  message(FATAL_ERROR "small.txt was rewritten:\n${kept}")
endif()

# A byte-order mark opening a word list or an exchange text is no part of the first word.
string(ASCII 239 187 191 bom)
file(WRITE "${WORK}/bom.txt" "${bom}gate\t4\nnorth\n")
run(0 "${VFUTIL}" suggest import "${WORK}/bom.txt" --dict "${WORK}/bomdict.txt")
file(READ "${WORK}/bomdict.txt" stored)
if(NOT stored STREQUAL "gate\t4\nnorth\t0\n")
  message(FATAL_ERROR "stored:\n${stored}")
endif()
file(WRITE "${WORK}/bomtext.txt" "${bom}gate\nnorth\n")
run(0 "${VFUTIL}" suggest load --text "${WORK}/bomtext.txt" --dict "${WORK}/bomload.txt")
file(READ "${WORK}/bomload.txt" stored)
if(NOT stored STREQUAL "gate\t0\nnorth\t0\n")
  message(FATAL_ERROR "loaded:\n${stored}")
endif()

# Two words under a character whose one-unit prefix key is 0, then enough words for the index
# to grow: they are still found.
set(words "崟山\n崟峰\n")
if(EXISTS /usr/share/dict/words)
  file(STRINGS /usr/share/dict/words dictionary LIMIT_COUNT 3000 ENCODING UTF-8)
else()
  foreach(i RANGE 2999)
    list(APPEND dictionary "word${i}")
  endforeach()
endif()
list(JOIN dictionary "\n" joined)
file(WRITE "${WORK}/w.txt" "${words}${joined}\n")
run(0 "${VFUTIL}" suggest import "${WORK}/w.txt" --dict "${WORK}/d.txt")
run(0 "${VFUTIL}" suggest lookup 崟 --dict "${WORK}/d.txt")
expect_exactly("崟山\t0\n崟峰\t0\n")

# Programs counting uses at once: every use is kept. (No semicolon in the script: CMake would
# split the argument there.)
file(WRITE "${WORK}/shared.txt" "")
set(script [=[
for i in 1 2 3 4 5 6 7 8
do
  ( "$0" suggest use shared --dict "$1" >/dev/null && "$0" suggest use shared --dict "$1" >/dev/null \
    && "$0" suggest use "own$i" --dict "$1" >/dev/null ) || echo failed &
done
wait
]=])
run(0 sh -c "${script}" ${VFUTIL} "${WORK}/shared.txt")
if(NOT out STREQUAL "")
  message(FATAL_ERROR "a use failed:\n${out}${err}")
endif()
file(READ "${WORK}/shared.txt" stored)
# The first use adds the word with count 0.
if(NOT stored MATCHES "(^|\n)shared\t15\n")
  message(FATAL_ERROR "uses lost:\n${stored}")
endif()
string(REGEX MATCHALL "own[1-8]\t0\n" owns "${stored}")
list(LENGTH owns n)
if(NOT n EQUAL 8)
  message(FATAL_ERROR "own words lost:\n${stored}")
endif()
