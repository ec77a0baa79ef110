# The API reference: target `docs` runs doxygen over the public headers into
# <build tree>/docs/html, its warnings into docs/doxygen-warnings.log there. With
# VFUTILS_BUILD_DOCS (the package preset) it is part of the default build and installed with the
# development files (component dev) under share/doc/libvfutils-dev/html.
include_guard(GLOBAL)

option(VFUTILS_BUILD_DOCS "Build the API reference with the default target and install it" OFF)

find_program(VFUTILS_DOXYGEN doxygen)
if(NOT VFUTILS_DOXYGEN)
  if(VFUTILS_BUILD_DOCS)
    message(FATAL_ERROR "VFUTILS_BUILD_DOCS needs doxygen (scripts/setup installs it)")
  endif()
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(VFUTILS_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
set(vfutils_docs_folders)
foreach(layer korutils kormath platform vectorimage vfutils)
  list(APPEND vfutils_docs_folders ${PROJECT_SOURCE_DIR}/${layer}/include)
endforeach()
list(JOIN vfutils_docs_folders " " VFUTILS_DOCS_STRIP)
set(VFUTILS_DOCS_INPUT "${VFUTILS_DOCS_STRIP} ${PROJECT_SOURCE_DIR}/docs/api-mainpage.md")
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${VFUTILS_DOCS_DIR}/Doxyfile @ONLY)

set(vfutils_docs_headers)
foreach(folder IN LISTS vfutils_docs_folders)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${folder}/*.h)
  list(APPEND vfutils_docs_headers ${headers})
endforeach()

set(vfutils_docs_all)
if(VFUTILS_BUILD_DOCS)
  set(vfutils_docs_all ALL)
endif()
# The pages of removed headers would stay: the folder is made anew each time.
add_custom_command(
  OUTPUT ${VFUTILS_DOCS_DIR}/html/index.html
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VFUTILS_DOCS_DIR}/html
  COMMAND ${VFUTILS_DOXYGEN} ${VFUTILS_DOCS_DIR}/Doxyfile
  DEPENDS ${vfutils_docs_headers} ${VFUTILS_DOCS_DIR}/Doxyfile
          ${PROJECT_SOURCE_DIR}/docs/header-filter.py ${PROJECT_SOURCE_DIR}/docs/api-mainpage.md
  WORKING_DIRECTORY ${VFUTILS_DOCS_DIR}
  COMMENT "API reference (warnings in ${VFUTILS_DOCS_DIR}/doxygen-warnings.log)"
  VERBATIM)
add_custom_target(docs ${vfutils_docs_all} DEPENDS ${VFUTILS_DOCS_DIR}/html/index.html)

if(VFUTILS_BUILD_DOCS)
  install(DIRECTORY ${VFUTILS_DOCS_DIR}/html/
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libvfutils-dev/html COMPONENT dev)
endif()
