# ScreenKeyboardEnabled with no schema installed, then with a schema whose key defaults to true and
# to false, read through the memory back end so no user database is involved.
include(${CMAKE_CURRENT_LIST_DIR}/../common/ToolTest.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/empty")
set(clean ${CMAKE_COMMAND} -E env GSETTINGS_BACKEND=memory XDG_DATA_DIRS=${WORK}/empty
          XDG_DATA_HOME=${WORK}/empty --unset=GSETTINGS_SCHEMA_DIR)
run(0 ${clean} "${PROBE}")
expect_exactly("absent\n")

foreach(default true false)
  tool_case("a schema whose key defaults to ${default}")
  set(schemas "${WORK}/${default}")
  file(MAKE_DIRECTORY "${schemas}")
  file(WRITE "${schemas}/org.gnome.desktop.a11y.applications.gschema.xml" "<schemalist>
  <schema id=\"org.gnome.desktop.a11y.applications\" path=\"/org/gnome/desktop/a11y/applications/\">
    <key name=\"screen-keyboard-enabled\" type=\"b\"><default>${default}</default></key>
  </schema>
</schemalist>
")
  run(0 "${COMPILER}" "${schemas}")
  run(0 ${clean} GSETTINGS_SCHEMA_DIR=${schemas} "${PROBE}")
  expect_exactly("${default}\n")
endforeach()
tool_cases_end()

# A key of that name that is no boolean is no answer.
set(schemas "${WORK}/string")
file(MAKE_DIRECTORY "${schemas}")
file(WRITE "${schemas}/org.gnome.desktop.a11y.applications.gschema.xml" "<schemalist>
  <schema id=\"org.gnome.desktop.a11y.applications\" path=\"/org/gnome/desktop/a11y/applications/\">
    <key name=\"screen-keyboard-enabled\" type=\"s\"><default>'yes'</default></key>
  </schema>
</schemalist>
")
run(0 "${COMPILER}" "${schemas}")
run(0 ${clean} GSETTINGS_SCHEMA_DIR=${schemas} "${PROBE}")
expect_exactly("absent\n")
