# Installs the build into a scratch prefix, then builds and runs programs outside the tree against
# it: with find_package (once with C++20 of its own and every public header compiled alone, once
# setting no standard at all), and with plain compiler calls fed by pkg-config alone.
include(${CMAKE_CURRENT_LIST_DIR}/../common/Scratch.cmake)
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${WORK}/prefix"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
set(expected "kind 2 variant 42\n")

# A sanitizer build needs the same runtime in the consumers.
foreach(variant standard no-standard)
  set(build "${WORK}/build-${variant}")
  if(variant STREQUAL "no-standard")
    set(options -DNO_STANDARD=ON)
  else()
    set(options)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${build}" -G Ninja ${options}
                          "-DCMAKE_PREFIX_PATH=${WORK}/prefix"
                          "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "consumer (${variant}) configure failed")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${build}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "consumer (${variant}) build failed")
  endif()
  execute_process(COMMAND "${build}/consumer" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "consumer (${variant}) run: (${rc}) ${out}")
  endif()
endforeach()

# pkg-config alone: its flags are all the compiler gets (the standard included).
file(GLOB_RECURSE pc_files "${WORK}/prefix/*/pkgconfig/vfutils.pc")
if(NOT pc_files)
  message(FATAL_ERROR "no vfutils.pc installed")
endif()
list(GET pc_files 0 pc_file)
cmake_path(GET pc_file PARENT_PATH pc_folder)
set(ENV{PKG_CONFIG_PATH} "${pc_folder}")
foreach(what cflags libs)
  execute_process(COMMAND pkg-config --${what} vfutils OUTPUT_VARIABLE ${what}
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config --${what}: (${rc})")
  endif()
  separate_arguments(${what} UNIX_COMMAND "${${what}}")
endforeach()
execute_process(COMMAND pkg-config --variable=libdir vfutils OUTPUT_VARIABLE libdir
                OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(link_flags UNIX_COMMAND "${LINK_FLAGS}")
execute_process(COMMAND "${CXX}" ${cxx_flags} ${cflags} "${SOURCE}/main.cpp"
                        -o "${WORK}/pkg-config-consumer" ${libs} ${link_flags} "-Wl,-rpath,${libdir}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config consumer build failed: ${CXX} ${cflags} ... ${libs}")
endif()
execute_process(COMMAND "${WORK}/pkg-config-consumer" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "pkg-config consumer run: (${rc}) ${out}")
endif()
