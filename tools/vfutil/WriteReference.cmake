# Writes vfutil.1 (and its installed form vfutil.1.gz) and vfutil.bash into OUT from what the tool VFUTIL prints for them.
# cmake -DVFUTIL=<tool> -DOUT=<folder> -P WriteReference.cmake

# The library logs its load and unload under the user settings root: a build keeps that in the
# build tree, away from the home folder.
set(ENV{VFUTILS_SETTINGS_DIR} "${OUT}/reference-roots/settings")
set(ENV{VFUTILS_DATA_DIR} "${OUT}/reference-roots/data")
set(ENV{VFUTILS_GEOID_DIR} "${OUT}/reference-roots/geoid")
file(MAKE_DIRECTORY "${OUT}/reference-roots/settings")

foreach(part IN ITEMS "man-page|vfutil.1" "bash-completion|vfutil.bash")
  string(REPLACE "|" ";" part "${part}")
  list(GET part 0 option)
  list(GET part 1 file)
  # Written beside the target first, so that a failed run leaves no half a page behind.
  execute_process(COMMAND "${VFUTIL}" --${option} OUTPUT_FILE "${OUT}/${file}.new"
                  ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE "${OUT}/${file}.new")
    message(FATAL_ERROR "${VFUTIL} --${option}: exit ${rc}\n${err}")
  endif()
  file(RENAME "${OUT}/${file}.new" "${OUT}/${file}")
endforeach()

# Manual pages install compressed; -n leaves out the name and time, so that every build of the
# same page gives the same bytes.
execute_process(COMMAND gzip -9 -n -c "${OUT}/vfutil.1" OUTPUT_FILE "${OUT}/vfutil.1.gz.new"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}/vfutil.1.gz.new")
  message(FATAL_ERROR "gzip vfutil.1: exit ${rc}")
endif()
file(RENAME "${OUT}/vfutil.1.gz.new" "${OUT}/vfutil.1.gz")
