# What every installed file of ours shares: the libraries' names, versions and exports, where
# installed files find each other, and the install components.
#
# vfutils_shared_library(<target> <output name>)   one of the five shared libraries
# vfutils_install_tool(<target>)                   the command-line tool
#
# Install components: `runtime` (the versioned libraries, their SONAME links, share/vfutils),
# `dev` (headers, the unversioned links, the CMake package, the pkg-config file), `tool`.
include_guard(GLOBAL)
include(GNUInstallDirs)

# The SONAME number. It changes exactly when the ABI breaks (docs/ARCHITECTURE.md, "Library
# names, versions and ABI"): from 1.0 on it is the major version, which a break raises; through
# the 0.x releases it stays 0, and a break of the 0.x ABI is the 1.0 release.
if(PROJECT_VERSION_MAJOR GREATER 0)
  set(VFUTILS_SOVERSION ${PROJECT_VERSION_MAJOR})
else()
  set(VFUTILS_SOVERSION 0)
endif()

# Installed files find each other through paths relative to themselves, so that an installed tree
# works under any prefix given at install time, under DESTDIR and after being moved.
file(RELATIVE_PATH VFUTILS_DATADIR_FROM_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/vfutils)
file(RELATIVE_PATH VFUTILS_LIBDIR_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})

# No RUNPATH at all on libraries in a library folder the loader searches by itself (a
# distribution's /usr/lib/<triplet>): a RUNPATH there would only shadow the system's own search.
# Anywhere else the libraries find each other beside themselves. The tool always finds them from
# its own folder: it names every library of ours itself, so that a tree configured for /usr but
# installed elsewhere (--prefix, DESTDIR) or moved still runs.
set(VFUTILS_LIBDIR_IS_SYSTEM OFF)
cmake_path(SET libdir NORMALIZE "${CMAKE_INSTALL_FULL_LIBDIR}/")
foreach(dir IN LISTS CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
  cmake_path(SET dir NORMALIZE "${dir}/")
  if(dir STREQUAL libdir)
    set(VFUTILS_LIBDIR_IS_SYSTEM ON)
  endif()
endforeach()
if(VFUTILS_LIBDIR_IS_SYSTEM)
  set(VFUTILS_LIBRARY_RPATH "")
else()
  set(VFUTILS_LIBRARY_RPATH "$ORIGIN")
endif()
if(VFUTILS_LIBDIR_FROM_BINDIR)
  set(VFUTILS_TOOL_RPATH "$ORIGIN/${VFUTILS_LIBDIR_FROM_BINDIR}")
else()
  set(VFUTILS_TOOL_RPATH "$ORIGIN")
endif()
# The build tree's programs find the libraries through their own RUNPATH, relative too.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# vfutils_shared_library(<target> <output name>): names the library lib<output name>.so.<SONAME
# number>, gives its interface C++20 (a consumer that sets no standard still compiles the
# headers), links it with its version script and installs it.
#
# Every library exports only its own interface, under one symbol version node per library
# (cmake/Exports.map.in): the standard library's and Boost's inline code and templates it
# instantiates, though their headers force default visibility on them, stay local, and GNU-unique
# bindings are never made (-fno-gnu-unique, which vfutils_library_code gives every source of
# ours compiled into a library). Either would let other objects bind to the library
# and keep it mapped after a host's dlclose of libvfutils (tests/dlopen checks that none stays).
function(vfutils_shared_library target output_name)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output_name}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${VFUTILS_SOVERSION}
    INSTALL_RPATH "${VFUTILS_LIBRARY_RPATH}"
    # The build tree keeps the installed layout of the libraries, so that the path from them to
    # the program folder is the installed one (korutils/CMakeLists.txt).
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})
  target_compile_features(${target} PUBLIC cxx_std_20)
  # The node is named once, for the release that first exported the names (0.1), and never
  # renamed: names added later go to a new node that lists them (docs/ARCHITECTURE.md).
  string(TOUPPER "${output_name}" node)
  string(MAKE_C_IDENTIFIER "${node}" node)
  set(VFUTILS_SYMBOL_NODE "${node}_0.1")
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${output_name}.map)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/Exports.map.in ${map} @ONLY)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  # A name the library uses but neither defines nor links fails its link, not a host's dlopen.
  # The sanitizers' runtimes leave their own names to the program.
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${target} PRIVATE "LINKER:-z,defs")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  install(TARGETS ${target} EXPORT vfutilsTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
endfunction()

# vfutils_install_tool(<target>): bin/<target>, finding the libraries from there.
function(vfutils_install_tool target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${VFUTILS_TOOL_RPATH}")
  # Named by the tool itself, every library of ours is found through the tool's RUNPATH, also
  # where the libraries carry none of their own. The compiler links --as-needed by default, which
  # would drop a library the tool calls nothing of (kormath) from its needed list.
  target_link_libraries(${target} PRIVATE korutils kormath platform vectorimage vfutils)
  target_link_options(${target} PRIVATE "LINKER:--no-as-needed")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
endfunction()
