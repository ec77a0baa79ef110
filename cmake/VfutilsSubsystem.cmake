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

# vfutils_layer(<layer>): what the four base layers share, called after add_library. The shared
# library lib<vfutils-layer>.so (vfutils_shared_library), its headers <layer>/... from
# <layer>/include and <layer>/Export.h with <LAYER>_EXPORT, generated in the build tree; installed
# under include/vfutils/<layer>/, with both include and include/vfutils on the installed
# interface (so that <korutils/...> and <vfutils/...> resolve alike).
function(vfutils_layer layer)
  vfutils_shared_library(${layer} vfutils-${layer})
  add_library(vfutils::${layer} ALIAS ${layer})
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/include)
  generate_export_header(${layer} BASE_NAME ${layer} EXPORT_FILE_NAME ${folder}/${layer}/Export.h)
  target_include_directories(${layer} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include> $<BUILD_INTERFACE:${folder}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/vfutils>)
  install(DIRECTORY include/${layer} ${folder}/${layer}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vfutils COMPONENT dev)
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
  target_link_libraries(${target} PUBLIC ${S_LAYERS} ${uses} ${S_PUBLIC_LIBS}
                                  PRIVATE vfutils_warnings ${S_LIBS})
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
  target_compile_options(${target} PRIVATE -Wno-format-zero-length
                                           $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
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

# vfutils_layer_rules(<layer> <layers it may include...>): the base layers' own rules. The
# third-party libraries a layer may include are the ones its target links (read once every target
# exists, by vfutils_check_includes).
function(vfutils_layer_rules layer)
  string(JOIN "," below ${ARGN})
  set_property(GLOBAL APPEND PROPERTY VFUTILS_LAYER_RULES "${layer}|${below}")
endfunction()

# The imported (third-party) targets among a target's links: the names with "::" (no
# generator expressions, no targets of ours).
function(vfutils_third_party out target property)
  get_target_property(links ${target} ${property})
  set(found)
  foreach(link IN LISTS links)
    if(link MATCHES "::" AND NOT link MATCHES "^\\$<|^vfutils::")
      list(APPEND found ${link})
    endif()
  endforeach()
  string(JOIN "," text ${found})
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Writes the rules of every subsystem and layer and makes every build check the includes.
function(vfutils_check_includes)
  get_property(rules GLOBAL PROPERTY VFUTILS_INCLUDE_RULES)
  get_property(layer_rules GLOBAL PROPERTY VFUTILS_LAYER_RULES)
  foreach(rule IN LISTS layer_rules)
    string(REPLACE "|" ";" rule "${rule}")
    list(GET rule 0 layer)
    list(LENGTH rule fields)
    set(below)
    if(fields GREATER 1)
      list(GET rule 1 below)
    endif()
    vfutils_third_party(libs ${layer} LINK_LIBRARIES)
    vfutils_third_party(public_libs ${layer} INTERFACE_LINK_LIBRARIES)
    list(APPEND rules "layer|${layer}|${below}|${libs}|${public_libs}")
  endforeach()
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
