# vfutils_subsystem(<name>
#   SOURCES <files...>                 sources under vfutils/src/<name>/
#   [USES <subsystems...>]             other subsystems whose public headers it includes and links
#   [LAYERS <layers...>]               base layers it includes (korutils, kormath, platform, vectorimage)
#   [LIBS <targets...>]                third-party libraries, private to it
#   [PUBLIC_LIBS <targets...>]         third-party libraries its public headers include
#   [PROCESS_OBJECTS <headers...>])    its headers that declare process-wide objects, which the
#                                      composition root (vfutils_root) defines in the load order
#
# Makes the static, position-independent target vfutils_<name> (alias vfutils::<name>); the
# shared library libvfutils.so is all of them together with the root. Public headers live under
# vfutils/include/vfutils/<name>/, private ones under vfutils/src/<name>/ (included as
# "<name>/Header.h"). Subsystems link only downward: what they USE and the layers below.
#
# vfutils_root(SOURCES <files...>)
#
# Makes the composition root vfutils_root (alias vfutils::root), called once after every
# subsystem: an OBJECT library whose one translation unit (vfutils/src/root/) defines every
# process-wide object, and which links every subsystem. It is the one unit that includes other
# subsystems' PROCESS_OBJECTS headers. A program that reaches a process-wide object (the link
# names the missing definition otherwise) links vfutils::root beside the subsystem it exercises:
# its object is linked directly, never picked from an archive, so the objects exist and run their
# attach/detach whatever the program calls. libvfutils.so takes the root's object first.
#
# The arguments are the one statement of what a unit may use: they give the target its links, and
# cmake/check_includes.py (run by every build) refuses any include of a subsystem, layer or
# third-party library that was not declared, and any relative include that climbs out of its
# folder, naming the file and the include.
include_guard(GLOBAL)
include(GenerateExportHeader)
include(${CMAKE_CURRENT_LIST_DIR}/VfutilsInstall.cmake)

# vfutils_library_code(<target>): what every source compiled into one of our shared libraries
# builds with, a layer's or a subsystem's: the warnings, and no GNU-unique bindings (see
# vfutils_shared_library).
function(vfutils_library_code target)
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  target_link_libraries(${target} PRIVATE vfutils_warnings)
endfunction()

# vfutils_layer(<layer>
#   SOURCES <files...>               sources under <layer>/src/
#   [LAYERS <layers...>]             lower layers its headers include (linked publicly)
#   [LIBS <targets...>]              third-party libraries, private to it
#   [PUBLIC_LIBS <targets...>])      third-party libraries its public headers include or its
#                                    users need
#
# Makes the base layer <layer> (alias vfutils::<layer>): the shared library
# lib<vfutils-layer>.so (vfutils_shared_library), its headers <layer>/... from <layer>/include and
# <layer>/Export.h with <LAYER>_EXPORT, generated in the build tree; installed under
# include/vfutils/<layer>/, with both include and include/vfutils on the installed interface (so
# that <korutils/...> and <vfutils/...> resolve alike). As for a subsystem, the arguments are the
# one statement of what the layer may use: its links, and its line for the include check.
function(vfutils_layer layer)
  cmake_parse_arguments(L "" "" "SOURCES;LAYERS;LIBS;PUBLIC_LIBS" ${ARGN})
  if(L_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vfutils_layer(${layer}): unknown arguments ${L_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT layer IN_LIST VFUTILS_ALL_LAYERS)
    message(FATAL_ERROR "vfutils_layer(${layer}): not one of ${VFUTILS_ALL_LAYERS}")
  endif()
  # A layer stands on layers made before it, so that the arrows point one way.
  foreach(below IN LISTS L_LAYERS)
    if(NOT below IN_LIST VFUTILS_ALL_LAYERS OR NOT TARGET ${below} OR below STREQUAL layer)
      message(FATAL_ERROR "vfutils_layer(${layer}): ${below} is not a layer made before it")
    endif()
  endforeach()
  add_library(${layer} SHARED ${L_SOURCES})
  add_library(vfutils::${layer} ALIAS ${layer})
  vfutils_shared_library(${layer} vfutils-${layer})
  vfutils_library_code(${layer})
  # Calls inside a layer go straight to its own functions instead of through the PLT; nothing
  # interposes them. (The subsystems' code, which tests also link statically, builds without.)
  target_compile_options(${layer} PRIVATE -fno-semantic-interposition)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/include)
  generate_export_header(${layer} BASE_NAME ${layer} EXPORT_FILE_NAME ${folder}/${layer}/Export.h)
  target_include_directories(${layer} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include> $<BUILD_INTERFACE:${folder}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/vfutils>)
  target_link_libraries(${layer} PUBLIC ${L_LAYERS} ${L_PUBLIC_LIBS} PRIVATE ${L_LIBS})
  install(DIRECTORY include/${layer} ${folder}/${layer}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vfutils COMPONENT dev)
  # The include check's line: the layers below, then every third-party library it declares and
  # those its public headers may include.
  string(JOIN "," below_text ${L_LAYERS})
  string(JOIN "," libs_text ${L_LIBS} ${L_PUBLIC_LIBS})
  string(JOIN "," public_libs_text ${L_PUBLIC_LIBS})
  set_property(GLOBAL APPEND PROPERTY VFUTILS_INCLUDE_RULES
               "layer|${layer}|${below_text}|${libs_text}|${public_libs_text}")
endfunction()

set(VFUTILS_ALL_LAYERS korutils kormath platform vectorimage)

function(vfutils_subsystem name)
  cmake_parse_arguments(S "" "" "SOURCES;USES;LAYERS;LIBS;PUBLIC_LIBS;PROCESS_OBJECTS" ${ARGN})
  if(S_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vfutils_subsystem(${name}): unknown arguments ${S_UNPARSED_ARGUMENTS}")
  endif()
  foreach(layer IN LISTS S_LAYERS)
    if(NOT layer IN_LIST VFUTILS_ALL_LAYERS)
      message(FATAL_ERROR "vfutils_subsystem(${name}): ${layer} is not a layer")
    endif()
  endforeach()
  set(target vfutils_${name})
  add_library(${target} STATIC ${S_SOURCES})
  add_library(vfutils::${name} ALIAS ${target})
  vfutils_library_unit(${target})
  set(uses)
  foreach(used IN LISTS S_USES)
    list(APPEND uses vfutils_${used})
  endforeach()
  target_link_libraries(${target} PUBLIC ${S_LAYERS} ${uses} ${S_PUBLIC_LIBS} PRIVATE ${S_LIBS})
  set_property(GLOBAL APPEND PROPERTY VFUTILS_SUBSYSTEMS ${name})
  set_property(GLOBAL APPEND PROPERTY VFUTILS_SUBSYSTEM_LIBS ${S_LIBS})
  set_property(GLOBAL APPEND PROPERTY VFUTILS_SUBSYSTEM_PUBLIC_LIBS ${S_LAYERS} ${S_PUBLIC_LIBS})
  string(JOIN "," uses_text ${S_USES})
  string(JOIN "," layers_text ${S_LAYERS})
  string(JOIN "," objects_text ${S_PROCESS_OBJECTS})
  string(JOIN "," libs_text ${S_LIBS} ${S_PUBLIC_LIBS})
  string(JOIN "," public_libs_text ${S_PUBLIC_LIBS})
  set_property(GLOBAL APPEND PROPERTY VFUTILS_INCLUDE_RULES
    "subsystem|${name}|${uses_text}|${layers_text}|${objects_text}|${libs_text}|${public_libs_text}")
endfunction()

# What the subsystems and the root share: position-independent objects for libvfutils.so, the
# library's headers, its export marker.
function(vfutils_library_unit target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${target}
    PUBLIC $<BUILD_INTERFACE:${VFUTILS_PUBLIC_INCLUDE}> $<BUILD_INTERFACE:${VFUTILS_EXPORT_INCLUDE}>
    PRIVATE ${VFUTILS_PRIVATE_INCLUDE})
  # Everything here ends up inside libvfutils.so: its interface is marked for export.
  target_compile_definitions(${target} PRIVATE vfutils_EXPORTS)
  target_compile_options(${target} PRIVATE -Wno-format-zero-length)
  vfutils_library_code(${target})
endfunction()

function(vfutils_root)
  cmake_parse_arguments(R "" "" "SOURCES" ${ARGN})
  get_property(subsystems GLOBAL PROPERTY VFUTILS_SUBSYSTEMS)
  add_library(vfutils_root OBJECT ${R_SOURCES})
  add_library(vfutils::root ALIAS vfutils_root)
  vfutils_library_unit(vfutils_root)
  list(TRANSFORM subsystems PREPEND vfutils_ OUTPUT_VARIABLE targets)
  target_link_libraries(vfutils_root PUBLIC ${targets} ${VFUTILS_ALL_LAYERS}
                                     PRIVATE vfutils_warnings)
  string(JOIN "," uses_text ${subsystems})
  string(JOIN "," layers_text ${VFUTILS_ALL_LAYERS})
  set_property(GLOBAL APPEND PROPERTY VFUTILS_INCLUDE_RULES
               "root|root|${uses_text}|${layers_text}")
endfunction()

# Writes the rules of every subsystem and layer and makes every build check the includes.
function(vfutils_check_includes)
  get_property(rules GLOBAL PROPERTY VFUTILS_INCLUDE_RULES)
  string(JOIN "\n" text ${rules})
  set(rules_file ${PROJECT_BINARY_DIR}/include_rules.txt)
  file(WRITE ${rules_file}.new "${text}\n")
  file(COPY_FILE ${rules_file}.new ${rules_file} ONLY_IF_DIFFERENT)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_target(check_includes ALL
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/check_includes.py ${rules_file}
            ${PROJECT_SOURCE_DIR}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/check_exports.py ${PROJECT_SOURCE_DIR}
    COMMENT "Checking that includes follow the declared dependencies and interfaces are exported"
    VERBATIM)
endfunction()
