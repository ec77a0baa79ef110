# An installed tree works wherever it ends up: installed under DESTDIR with a prefix of its own,
# then moved elsewhere as a whole, the tool still finds its libraries and its program folder, and
# the pkg-config file still points into the tree.
include(${CMAKE_CURRENT_LIST_DIR}/../common/ToolTest.cmake)
file(REMOVE_RECURSE "${WORK}")
set(ENV{DESTDIR} "${WORK}/dest")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix /opt/vfutils
                RESULT_VARIABLE rc OUTPUT_QUIET)
unset(ENV{DESTDIR})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
file(MAKE_DIRECTORY "${WORK}/elsewhere" "${WORK}/home")
file(RENAME "${WORK}/dest/opt/vfutils" "${WORK}/elsewhere/tree")
file(REMOVE_RECURSE "${WORK}/dest")
file(REAL_PATH "${WORK}/elsewhere/tree" tree)
set(program_folder "${tree}/share/vfutils")

set(env ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH --unset=VFUTILS_PROGRAM_DIR
        --unset=VFUTILS_SETTINGS_DIR --unset=VFUTILS_DATA_DIR --unset=VFUTILS_GEOID_DIR
        --unset=XDG_CONFIG_HOME --unset=XDG_DATA_HOME HOME=${WORK}/home)
set(vfutil "${tree}/bin/vfutil")
run(0 ${env} "${vfutil}" info)
expect("ProgramFolder: ${program_folder}\n")
run(0 ${env} "${vfutil}" image info "${program_folder}/kordata/images/site_plan.vimg")
run(0 ${env} "${vfutil}" providers countries)
expect_match("[A-Za-z]")
# Every language pack of the program folder, not only the built-in English.
run(0 ${env} "${vfutil}" language list)
expect("de-DE")
expect("es-ES")

# Nothing installed remembers the build tree (a RUNPATH left there would load its libraries).
file(GLOB_RECURSE installed "${tree}/*.so.*" "${tree}/bin/*")
foreach(file IN LISTS installed)
  execute_process(COMMAND readelf -d "${file}" OUTPUT_VARIABLE dynamic)
  string(FIND "${dynamic}" "${BUILD}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${file} names the build tree:\n${dynamic}")
  endif()
endforeach()

file(GLOB_RECURSE pc_files "${tree}/*/pkgconfig/vfutils.pc")
list(GET pc_files 0 pc_file)
cmake_path(GET pc_file PARENT_PATH pc_folder)
set(ENV{PKG_CONFIG_PATH} "${pc_folder}")
execute_process(COMMAND pkg-config --variable=libdir vfutils OUTPUT_VARIABLE libdir
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
file(REAL_PATH "${libdir}" libdir)
string(FIND "${libdir}" "${tree}/" at)
if(NOT rc EQUAL 0 OR NOT EXISTS "${libdir}/libvfutils.so" OR NOT at EQUAL 0)
  message(FATAL_ERROR "pkg-config's libdir is not the tree's: (${rc}) ${libdir}")
endif()
