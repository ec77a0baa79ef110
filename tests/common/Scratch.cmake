# Included by the scripts that run our programs with cmake -P: points the home folder, the XDG
# folders and the library's root folder variables at a scratch root beside the script's work
# folder WORK (in the build tree), made afresh on each run, so that no run reaches the real home
# folder. The program folder is the source tree's sample, as for the test programs. A script
# names its own roots where a case needs them; these are what the rest falls back to.
if(NOT WORK)
  message(FATAL_ERROR "Scratch.cmake: no WORK folder given")
endif()
set(SCRATCH "${WORK}.scratch")
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/home/.config" "${SCRATCH}/home/.local/share"
     "${SCRATCH}/home/.local/state" "${SCRATCH}/home/.cache" "${SCRATCH}/settings"
     "${SCRATCH}/data" "${SCRATCH}/geoid")
set(ENV{HOME} "${SCRATCH}/home")
set(ENV{XDG_CONFIG_HOME} "${SCRATCH}/home/.config")
set(ENV{XDG_DATA_HOME} "${SCRATCH}/home/.local/share")
set(ENV{XDG_STATE_HOME} "${SCRATCH}/home/.local/state")
set(ENV{XDG_CACHE_HOME} "${SCRATCH}/home/.cache")
set(ENV{VFUTILS_SETTINGS_DIR} "${SCRATCH}/settings")
set(ENV{VFUTILS_DATA_DIR} "${SCRATCH}/data")
set(ENV{VFUTILS_GEOID_DIR} "${SCRATCH}/geoid")
get_filename_component(_scratch_sample "${CMAKE_CURRENT_LIST_DIR}/../../sample/program" ABSOLUTE)
set(ENV{VFUTILS_PROGRAM_DIR} "${_scratch_sample}")
# A test program started from a script makes a root of its own.
unset(ENV{VFUTILS_TEST_SCRATCH})
