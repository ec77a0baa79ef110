# The Debian packages, made by `cpack -G DEB` in a tree configured with CMAKE_INSTALL_PREFIX=/usr
# (the package preset; scripts/package makes and checks them). One package per install
# component:
#   runtime -> libvfutils0      the shared libraries and the program data folder
#   dev     -> libvfutils-dev   headers, .so links, CMake and pkg-config files, API reference
#   tool    -> vfutil           the command-line tool, its manual page and completion
# Each carries the copyright file and the Debian changelog under /usr/share/doc/<package>.
include_guard(GLOBAL)

include(cmake/Docs.cmake)

# The packages' version is the top entry of packaging/changelog, "vfutils (<version>-<release>)":
# a new project version without its changelog entry stops the configuration here, rather than
# shipping a changelog that names another version than its package.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog vfutils_changelog_top LIMIT_COUNT 1)
if(NOT vfutils_changelog_top MATCHES "^vfutils \\(([^-)]+)-([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the top line does not read "
                      "\"vfutils (<version>-<release>) ...\": ${vfutils_changelog_top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog: the top entry is ${CMAKE_MATCH_1}, the project "
                      "${PROJECT_VERSION}; add an entry for ${PROJECT_VERSION}")
endif()
set(VFUTILS_DEB_RELEASE ${CMAKE_MATCH_2})
set(VFUTILS_DEB_VERSION ${PROJECT_VERSION}-${VFUTILS_DEB_RELEASE})

set(VFUTILS_DEB_PACKAGES libvfutils0 libvfutils-dev vfutil)
set(VFUTILS_DEB_COMPONENTS runtime dev tool)

# changelog.Debian.gz: gzip -9n keeps the name and time stamp out, so every build of one
# changelog gives the same bytes.
find_program(VFUTILS_GZIP gzip REQUIRED)
set(vfutils_doc_stage ${PROJECT_BINARY_DIR}/packaging)
add_custom_command(
  OUTPUT ${vfutils_doc_stage}/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${vfutils_doc_stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog
          ${vfutils_doc_stage}/changelog.Debian
  COMMAND ${VFUTILS_GZIP} -9nf ${vfutils_doc_stage}/changelog.Debian
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(deb_changelog ALL DEPENDS ${vfutils_doc_stage}/changelog.Debian.gz)

foreach(package component IN ZIP_LISTS VFUTILS_DEB_PACKAGES VFUTILS_DEB_COMPONENTS)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
                ${vfutils_doc_stage}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component})
endforeach()
# The example program beside the API reference, where Debian keeps a -dev package's examples.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libvfutils-dev/examples COMPONENT dev)

set(CPACK_PACKAGE_NAME vfutils)
set(CPACK_PACKAGE_VENDOR "The vfutils developers")
set(CPACK_PACKAGE_CONTACT "vfutils developers <vfutils@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${VFUTILS_DEB_COMPONENTS})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VFUTILS_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps reads the libraries of ours that the tool and the libraries link from the build
# tree (the packages are not installed while they are made), where they all lie in the installed
# library folder (vfutils_shared_library); their packages are named below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libvfutils0)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file lets packages built against these libraries depend on this version or later
# (only the runtime package holds libraries to list).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The linker cache is refreshed by dpkg's ldconfig trigger, as for any library package. (CPack also
# writes postinst and postrm scripts that call ldconfig for libraries under /usr/lib, and has no
# switch to leave them out: lintian warns of them, harmlessly.) A control file goes into the
# package under its own name, so the trigger file is copied to one named `triggers`.
configure_file(${PROJECT_SOURCE_DIR}/packaging/libvfutils0.triggers
               ${vfutils_doc_stage}/libvfutils0/triggers COPYONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${vfutils_doc_stage}/libvfutils0/triggers)
# The platform layer starts sensible-browser when the desktop names no browser.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS sensible-utils)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "land-surveying field-data utility libraries
The shared utility layer of a field-data-collection application for land
surveying: application folders and numbered field settings, units and the
text forms of lengths, angles, slopes and road stations, vector map images
and their quadtree, timers and background tasks, language packs, small file
and wire formats, password locks and desktop queries.
This package holds the five shared libraries and the program data folder.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvfutils-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The public messaging and security headers include Boost's smart pointers, functions, threads
# and chrono.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "libvfutils0 (= ${VFUTILS_DEB_VERSION}), libboost1.74-dev, libboost-thread1.74-dev, libboost-chrono1.74-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "land-surveying field-data utility libraries - development files
The shared utility layer of a field-data-collection application for land
surveying.
This package holds the headers, the links to build against the libraries,
the CMake package (find_package(vfutils)), the pkg-config file and the API
reference in HTML.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME vfutil)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION science)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "libvfutils0 (= ${VFUTILS_DEB_VERSION})")
set(CPACK_DEBIAN_TOOL_DESCRIPTION
    "command-line tool of the land-surveying field-data utilities
vfutil runs every subsystem of the vfutils libraries from the command line:
unit conversion and the text forms of lengths, angles, slopes and road
stations, field settings, vector map images, job histories, language packs,
instrument packets, password locks, the trash and the provider list.")

include(CPack)
