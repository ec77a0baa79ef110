# vfutil info on a new user's environment, with and without overrides, and its exit codes.
include(${CMAKE_CURRENT_LIST_DIR}/../common/ToolTest.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home")
set(env ${CMAKE_COMMAND} -E env --unset=XDG_CONFIG_HOME --unset=XDG_DATA_HOME
        --unset=VFUTILS_PROGRAM_DIR --unset=VFUTILS_SETTINGS_DIR --unset=VFUTILS_DATA_DIR
        --unset=VFUTILS_GEOID_DIR HOME=${WORK}/home)

# A new user: XDG defaults under the home folder; the program folder is the one the library finds
# from its own place (in the build tree, the sample).
run(0 ${env} "${VFUTIL}" info)
expect("ProgramKind: 0\n")
expect("Variant: 0\n")
expect("Brand: main\n")
expect("ProgramFolder: ${INSTALLED}\n")
expect("UserSettingsFolder: ${WORK}/home/.config/vfutils\n")
expect("UserDataFolder: ${WORK}/home/.local/share/vfutils\n")
expect("GeoidFolder: ${WORK}/home/.local/share/vfutils/geoid\n")

# XDG variables and the library's own variables, trailing separators dropped.
run(0 ${env} XDG_CONFIG_HOME=${WORK}/cfg XDG_DATA_HOME=${WORK}/xdgdata
    VFUTILS_GEOID_DIR=${WORK}/geo/ "${VFUTIL}" info)
expect("UserSettingsFolder: ${WORK}/cfg/vfutils\n")
expect("UserDataFolder: ${WORK}/xdgdata/vfutils\n")
expect("GeoidFolder: ${WORK}/geo\n")

# Options win over the environment.
run(0 ${env} VFUTILS_DATA_DIR=${WORK}/envdata "${VFUTIL}" --data-dir "${WORK}/opt data/"
    --program-dir /p --settings-dir /s --geoid-dir /g --program-kind 2 --variant -7
    --brand second info)
expect("ProgramKind: 2\n")
expect("Variant: -7\n")
expect("Brand: second\n")
expect("UserDataFolder: ${WORK}/opt data\n")
expect("ProgramFolder: /p\n")

# Usage errors exit 2 with one line naming the input.
run(2 "${VFUTIL}" --brand nobody info)
if(NOT err MATCHES "nobody")
  message(FATAL_ERROR "error line does not name the input: ${err}")
endif()
run(2 "${VFUTIL}" --program-kind many info)
run(2 "${VFUTIL}" no-such-command)
expect_error_names("'no-such-command' is no command of 'vfutil'")
run(2 "${VFUTIL}" terms no-such-command)
expect_error_names("'no-such-command' is no command of 'vfutil terms'")
run(2 "${VFUTIL}" terms --no-such-option)
expect_error_names("'--no-such-option' is no option of 'vfutil terms'")
run(2 "${VFUTIL}" terms)
expect_error_names("subcommand is required")
# An unknown option where an argument is also missing is named, not the missing argument.
run(2 "${VFUTIL}" trash --no-such-option)
expect_error_names("'--no-such-option' is no option of 'vfutil trash'")
run(0 "${VFUTIL}" --help)
run(0 "${VFUTIL}" --version)

# Nothing written into the home folder HOME; the library's log under the settings root SETTINGS.
function(expect_log_under_roots home settings what)
  file(GLOB_RECURSE in_home LIST_DIRECTORIES true "${home}/*")
  if(in_home)
    message(FATAL_ERROR "${what}: wrote into the home folder: ${in_home}")
  endif()
  if(NOT EXISTS "${settings}/vfutils.log")
    message(FATAL_ERROR "${what}: the log is not under the settings root given")
  endif()
endfunction()

# Command lines that are refused still keep the library's log under the roots they gave.
file(MAKE_DIRECTORY "${WORK}/home2")
set(roots --program-dir "${WORK}/r/p" --settings-dir "${WORK}/r/s" --data-dir "${WORK}/r/d"
          --geoid-dir "${WORK}/r/g")
foreach(refused "no-such-command" "terms" "password;check;1000;x" "trash;--no-such-option")
  tool_case("refused command line '${refused}'")
  run(2 ${env} HOME=${WORK}/home2 "${VFUTIL}" ${roots} ${refused})
endforeach()
tool_cases_end()
expect_log_under_roots("${WORK}/home2" "${WORK}/r/s" "a refused command line")

# The roots may also follow the command, and then hold from the start too.
file(MAKE_DIRECTORY "${WORK}/home3")
run(0 ${env} HOME=${WORK}/home3 "${VFUTIL}" info --settings-dir "${WORK}/after/s"
    --data-dir "${WORK}/after/d" --geoid-dir "${WORK}/after/g" --program-kind 2)
expect("ProgramKind: 2\n")
expect("UserSettingsFolder: ${WORK}/after/s\n")
expect_log_under_roots("${WORK}/home3" "${WORK}/after/s" "roots given after the command")
run(2 "${VFUTIL}" info --bogus)
expect_error_names("'--bogus' is no option of 'vfutil info'")
run(2 "${VFUTIL}" terms list --bogus)
expect_error_names("'--bogus' is no option of 'vfutil terms list'")
