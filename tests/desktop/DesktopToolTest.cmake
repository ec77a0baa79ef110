# vfutil desktop on the sample root: the queries with pinned metrics and registry values, the
# browsers of a desktop of its own, opening addresses, and the two messages.
include(${CMAKE_CURRENT_LIST_DIR}/../common/ToolTest.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home" "${WORK}/bin" "${WORK}/empty")
set(settings "${WORK}/settings")
# A desktop of its own: no association, no schemas, only the programs in bin.
set(env ${CMAKE_COMMAND} -E env --unset=VFUTILS_PROGRAM_DIR --unset=VFUTILS_SETTINGS_DIR
        --unset=VFUTILS_DATA_DIR --unset=VFUTILS_GEOID_DIR --unset=XDG_CURRENT_DESKTOP
        --unset=GSETTINGS_SCHEMA_DIR HOME=${WORK}/home XDG_CONFIG_HOME=${WORK}/config
        XDG_CONFIG_DIRS=${WORK}/empty XDG_DATA_HOME=${WORK}/data XDG_DATA_DIRS=${WORK}/empty
        PATH=${WORK}/bin LC_ALL=de_DE.UTF-8)
set(tool ${env} "${VFUTIL}" --program-dir "${SAMPLE}/program" --settings-dir "${settings}"
         --data-dir "${WORK}/userdata")

# --- query: nothing pinned on a desktop without a tablet.
run(0 ${tool} --tablet-pc 0 --screen 800x480 desktop query)
expect_exactly("SystemLanguage: deu\nTabletModeCapable: false\nTabletModeNow: false\nAutoShowTouchKeyboard: false\nCameraDriver: false\nJapaneseContext: false\nSmallScreen: false\nHandheldDevice: false\nJapanAntennaTable: false\n")

# Tablet mode pinned in the user's registry file, a tablet PC, a small handheld.
file(WRITE "${settings}/registry.ini"
     "[HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ImmersiveShell]\r\nTabletMode=1\r\n")
run(0 ${tool} --tablet-pc 1 --screen 320x240 --device-type 5 desktop query)
expect("TabletModeCapable: true\nTabletModeNow: true\nAutoShowTouchKeyboard: true\n")
expect("SmallScreen: true\nHandheldDevice: true\n")
run(0 ${tool} --tablet-pc 0 desktop query)
expect("TabletModeCapable: false\nTabletModeNow: true\nAutoShowTouchKeyboard: false\n")

# The Japanese context: from the system's language, and the antenna table of a program folder.
run(0 ${env} LC_ALL=ja_JP.UTF-8 "${VFUTIL}" --program-dir "${SAMPLE}/program"
    --settings-dir "${settings}" desktop query)
expect("SystemLanguage: jpn\n")
expect("JapaneseContext: true\n")
file(WRITE "${WORK}/program/kordata/antennas/antenna_japan.xml" "<antennas/>")
run(0 ${env} "${VFUTIL}" --program-dir "${WORK}/program" --settings-dir "${settings}" desktop query)
expect("JapanAntennaTable: true\n")

# Bad pins are usage errors.
run(2 ${tool} --screen 320 desktop query)
expect_error_names("320")
run(2 ${tool} --screen 0x240 desktop query)
run(2 ${tool} --tablet-pc many desktop query)

# --- browser: none, then the fallback, then an association.
run(0 ${tool} desktop browser)
expect_exactly("Default: \nFallback: \n")
run(1 ${tool} desktop open https://example.com)
expect_error_names("https://example.com")
run(1 ${tool} desktop open)

foreach(program fakebrowser x-www-browser xdg-open)
  file(WRITE "${WORK}/bin/${program}" "#!/bin/sh\necho \"${program} $*\" >> '${WORK}/started'\n")
  file(CHMOD "${WORK}/bin/${program}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()
run(0 ${tool} desktop browser)
expect_exactly("Default: \nFallback: ${WORK}/bin/x-www-browser\n")
file(WRITE "${WORK}/data/applications/fakebrowser.desktop"
     "[Desktop Entry]\nType=Application\nName=Fake\nExec=fakebrowser --new-window %u\n")
file(WRITE "${WORK}/config/mimeapps.list"
     "[Default Applications]\nx-scheme-handler/http=missing.desktop;fakebrowser.desktop;\n")
run(0 ${tool} desktop browser)
expect_exactly("Default: ${WORK}/bin/fakebrowser\nFallback: ${WORK}/bin/x-www-browser\n")

# open: the programs write what they were started with; each run waits for its line.
function(expect_started line)
  foreach(i RANGE 300)
    if(EXISTS "${WORK}/started")
      file(READ "${WORK}/started" started)
      if(started MATCHES "\n")
        break()
      endif()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
  endforeach()
  file(REMOVE "${WORK}/started")
  if(NOT started STREQUAL "${line}\n")
    message(FATAL_ERROR "expected '${line}' to be started, got '${started}'")
  endif()
endfunction()
run(0 ${tool} desktop open "https://example.com/?q=a b")
expect_exactly("")
expect_started("xdg-open https://example.com/?q=a b")
run(0 ${tool} desktop open)
expect_started("fakebrowser ")
run(0 ${tool} desktop open --fallback https://example.com)
expect_started("x-www-browser https://example.com")
run(1 ${tool} desktop open -- --version)
expect_error_names("--version")

# --- messages: the point name is text, in the current language.
run(0 ${tool} desktop messages "P%s{!}")
expect_exactly("Cannot convert to Plane coordinates! Please select a Projection or Localization.\nCannot convert coordinates to Plane coordinates for point P%s{!}! Please select a Projection or Localization.\n")
run(0 ${tool} language select "German (Deutsch)")
run(0 ${tool} desktop messages 1001)
expect_exactly("Umrechnung in ebene Koordinaten nicht möglich! Bitte eine Projektion oder Lokalisierung wählen.\nPunkt 1001 kann nicht in ebene Koordinaten umgerechnet werden! Bitte eine Projektion oder Lokalisierung wählen.\n")
run(2 ${tool} desktop messages)
