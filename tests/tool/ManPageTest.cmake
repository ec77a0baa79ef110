# The manual page the build writes: man renders it without a warning, it holds every command and
# subcommand --help lists, values and quotes read as typed, and it names the version, the root
# folder variables the library reads, and no date.
include(${CMAKE_CURRENT_LIST_DIR}/../common/ToolTest.cmake)

if(NOT MAN)
  message(FATAL_ERROR "no man program: scripts/setup installs man-db")
endif()

# man-db keeps the formatting of a page written to a pipe only when MAN_KEEP_FORMATTING is set at
# all; MANROFFOPT would add options of the user's own.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=MAN_KEEP_FORMATTING --unset=MANROFFOPT MANWIDTH=80
          LC_ALL=C.UTF-8 ${MAN} --warnings -l ${PAGE}
  OUTPUT_VARIABLE page ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "man --warnings -l ${PAGE}: exit ${rc}\n${err}")
endif()

# The names listed under the headings of a --help text, the tool's options and positionals left
# out.
function(listed_commands help out)
  # Brackets and semicolons in the descriptions would break the list apart elsewhere.
  string(REGEX REPLACE "[][;]" "." help "${help}")
  string(REPLACE "\n" ";" lines "${help}")
  set(heading "")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z][^:]*):$")
      set(heading "${CMAKE_MATCH_1}")
    elseif(NOT heading MATCHES "^(|Options|Positionals)$" AND line MATCHES "^  ([a-z][a-z0-9-]*)( |$)")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Every command an entry of its own (at the indent of the commands), and each of its subcommands
# under its full name.
run(0 ${VFUTIL} --help)
listed_commands("${out}" commands)
list(LENGTH commands count)
if(count LESS 30)
  message(FATAL_ERROR "too few commands read from --help (${count}):\n${out}")
endif()
foreach(command IN LISTS commands)
  if(NOT page MATCHES "\n       ${command}[ \n]")
    message(FATAL_ERROR "no entry for '${command}' in the page")
  endif()
  run(0 ${VFUTIL} ${command} --help)
  listed_commands("${out}" subcommands)
  foreach(sub IN LISTS subcommands)
    if(NOT page MATCHES "\n       ${command} ${sub}[ \n]")
      message(FATAL_ERROR "no entry for '${command} ${sub}' in the page")
    endif()
  endforeach()
endforeach()

# What a reader copies into a shell reads as typed: ASCII minus signs and quotes, backslashes
# kept; required options in the synopsis, the defaults --help shows, the fixed sets of values.
foreach(expected IN ITEMS
        "convert --from INT:UNIT --to INT:UNIT [options] VALUE"
        "--precision INT (default 3)"
        "-h, --help"
        "--brand TEXT\n"
        "One of main, second."
        "Names: m, USft, Ift,"
        "'Name: path'"
        "(TAB and backslash as \\t, \\\\)"
        "instance lock [options] kind command..."
        "exits with the status of the command it ran")
  string(FIND "${page}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the page does not show '${expected}'")
  endif()
endforeach()

# Every root folder variable the library reads is in ENVIRONMENT.
file(READ "${SOURCE}/korutils/src/Folders.cpp" folders)
string(REGEX MATCHALL "\"VFUTILS_[A-Z_]+\"" variables "${folders}")
if(NOT variables)
  message(FATAL_ERROR "no VFUTILS_ variables found in korutils/src/Folders.cpp")
endif()
string(FIND "${page}" "\nENVIRONMENT\n" environment_at)
string(SUBSTRING "${page}" ${environment_at} -1 environment)
foreach(variable IN LISTS variables)
  string(REPLACE "\"" "" variable "${variable}")
  string(FIND "${environment}" "\n       ${variable}\n" at)
  if(environment_at EQUAL -1 OR at EQUAL -1)
    message(FATAL_ERROR "ENVIRONMENT does not name ${variable}")
  endif()
endforeach()

# The title line carries the tool's version and no date, so that builds agree.
run(0 ${VFUTIL} --version)
string(STRIP "${out}" version)
string(REPLACE "vfutil " "" version "${version}")
file(STRINGS "${PAGE}" title REGEX "^\\.TH ")
if(NOT title STREQUAL ".TH VFUTIL 1 \"\" \"vfutils ${version}\" \"User Commands\"")
  message(FATAL_ERROR "title line: ${title}")
endif()
