# Copies the tool beside itself under the second brand's executable names and checks the brand
# it reports. The copies stay in the tool's folder so its libraries are still found.
include(${CMAKE_CURRENT_LIST_DIR}/../common/ToolTest.cmake)

get_filename_component(dir "${VFUTIL}" DIRECTORY)
file(MAKE_DIRECTORY "${WORK}")
foreach(case "CORVAN_FIELD.EXE:second" "cvf:second" "Cvf.Exe:second" "corvan_field:second"
              "vfutil-copy:main" "cvf.exe.bak:main")
  string(REPLACE ":" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 want)
  tool_case("${name} is the ${want} brand")
  file(COPY_FILE "${VFUTIL}" "${dir}/${name}")
  execute_process(COMMAND "${dir}/${name}" --settings-dir "${WORK}" info
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  file(REMOVE "${dir}/${name}")
  if(NOT rc EQUAL 0 OR NOT out MATCHES "Brand: ${want}\n")
    tool_fail("got (${rc}):\n${out}")
  endif()
endforeach()
tool_cases_end()
