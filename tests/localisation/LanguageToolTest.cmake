# vfutil locale and vfutil language on the sample packs: listing, switching, translating, and the
# exit codes of bad input.
include(${CMAKE_CURRENT_LIST_DIR}/../common/ToolTest.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home")
set(env ${CMAKE_COMMAND} -E env --unset=XDG_CONFIG_HOME --unset=XDG_DATA_HOME
        --unset=VFUTILS_PROGRAM_DIR --unset=VFUTILS_SETTINGS_DIR --unset=VFUTILS_DATA_DIR
        --unset=VFUTILS_GEOID_DIR HOME=${WORK}/home)
set(settings "${WORK}/settings")
set(tool ${env} "${VFUTIL}" --program-dir "${SAMPLE}/program" --settings-dir "${settings}"
         --data-dir "${WORK}/data")

# --- locale
run(0 ${tool} locale list)
string(REGEX MATCHALL "[^\n]+\n" lines "${out}")
list(LENGTH lines count)
if(NOT count EQUAL 145)
  message(FATAL_ERROR "expected 145 rows, got ${count}")
endif()
expect("0\taf-ZA\t0x0436\tAfrikaans\tSouth Africa\tAfrikaans\n")
expect("28\tzh-Hans\t0x0004\tChinese (Simplified)\t\t中文\n")
run(0 ${tool} locale show 0x0409)
expect_exactly("49\ten-US\t0x0409\tEnglish\tUnited States\tEnglish\n")
run(0 ${tool} locale show 1034)
expect_exactly("128\tes-ES\t0x0C0A\tSpanish\tSpain\tEspañol\n")
run(0 ${tool} locale show cy-sr-sp)
expect("Serbian (Cyrillic)\tSerbia\tСрпски\n")
run(1 ${tool} locale show xx-XX)
expect_error_names("xx-XX")
run(0 ${tool} locale label 66)
expect_exactly("German - Germany\n")
run(1 ${tool} locale label 145)
expect_error_names("145")
run(2 ${tool} locale label many)

# --- language: English until a pack is chosen.
run(0 ${tool} language list)
expect_exactly("English (English)\t\t\t0\t1\nGerman (Deutsch)\tVESTRA_Field_de-DE.zip\tVESTRA_Field_de-DE.lng\t0\t0\nSpanish (Español)\tVESTRA_Field_es-ES.zip\tVESTRA_Field_es-ES.lng\t0\t0\n")
run(0 ${tool} language current)
expect("File: \nName: English (English)\nShort: English (English)\nCode: en-US\nHelp: Help_en-US.zip\nPackSize: 0\nInstaller: \n")
run(0 ${tool} language translate "Linework" "Sun")
expect_exactly("Linework\nSun\n")

run(0 ${tool} language select "German (Deutsch)")
expect_exactly("File: VESTRA_Field_de-DE.lng\n")
run(0 ${tool} language translate "Linework" "Linework " "Job path is too long" "Not a key")
expect_exactly("Linienzug\nLinienzüge\nDer Auftragspfad ist zu lang\nNot a key\n")
run(0 ${tool} language current)
expect("Name: German (Deutsch)\nShort: German\nCode: de-DE\nHelp: Help_de-DE.zip\n")
run(0 ${tool} language path "/elsewhere/VESTRA_Field_de-DE.lng")
expect_exactly("${settings}/vsf_field/lng/VESTRA_Field_de-DE.lng\n")
run(0 ${tool} language path "/elsewhere/other.html")
expect_exactly("/elsewhere/other.html\n")

# The work folder lost: the stored language is unpacked again before translating.
file(REMOVE_RECURSE "${settings}/vsf_field/lng")
run(0 ${tool} language translate "Sun")
expect_exactly("So\n")

run(0 ${tool} language select "Spanish (Español)")
run(0 ${tool} language translate "Linework")
expect_exactly("Trazado\n")
if(EXISTS "${settings}/vsf_field/lng/VESTRA_Field_de-DE.lng")
  message(FATAL_ERROR "the old language file stayed in the work folder")
endif()
run(1 ${tool} language select "Klingon")
expect_error_names("Klingon")

# --- the installer's language wins once it changes.
file(MAKE_DIRECTORY "${WORK}/program/Lng")
file(COPY "${SAMPLE}/program/Lng/VESTRA_Field_de-DE.zip" DESTINATION "${WORK}/program/Lng")
file(WRITE "${WORK}/program/lng.ini" "VESTRA_Field_de-DE.lng\r\n")
set(installed ${env} "${VFUTIL}" --program-dir "${WORK}/program" --settings-dir "${settings}"
              --data-dir "${WORK}/data")
run(0 ${installed} language current)
expect("File: VESTRA_Field_de-DE.lng\n")
expect("Installer: VESTRA_Field_de-DE.lng\n")
run(0 ${installed} language list --folder "${SAMPLE}/program/Lng")
expect("German (Deutsch)\tVESTRA_Field_de-DE.zip\tVESTRA_Field_de-DE.lng\t0\t1\n")

# --- unpack
run(0 ${tool} language unpack VESTRA_Field_es-ES.zip "${WORK}/unpacked")
expect_exactly("VESTRA_Field_es-ES.lng\n")
run(1 ${tool} language unpack ../../VESTRA_Field_xx.zip "${WORK}/unpacked")
expect_error_names("code -6")
file(WRITE "${WORK}/program/Lng/VESTRA_Field_fr-FR.zip" "no archive")
run(1 ${installed} language unpack VESTRA_Field_fr-FR.zip "${WORK}/unpacked")
expect_error_names("code -5")
run(2 ${tool} language unpack VESTRA_Field_es-ES.zip "")
expect_error_names("TARGET")

# --- A state that is broken or set against the tool, on a copy of the program folder.
set(prog "${WORK}/prog2")
set(s2 "${WORK}/settings2")
set(d2 "${WORK}/data2")
file(COPY "${SAMPLE}/program/" DESTINATION "${prog}")
set(v2 ${env} "${VFUTIL}" --program-dir "${prog}" --settings-dir "${s2}" --data-dir "${d2}")

# A link in place of the work folder: the link goes, the files it leads to stay.
file(MAKE_DIRECTORY "${s2}/vsf_field" "${d2}")
file(WRITE "${d2}/job1.job" "job\n")
file(CREATE_LINK "${d2}" "${s2}/vsf_field/lng" SYMBOLIC)
run(0 ${v2} language select "German (Deutsch)")
if(NOT EXISTS "${d2}/job1.job" OR IS_SYMLINK "${s2}/vsf_field/lng")
  message(FATAL_ERROR "the switch went through the link in place of the work folder")
endif()

# The pack damaged after it was unpacked: choosing it again says why and keeps the copy.
file(WRITE "${prog}/Lng/VESTRA_Field_de-DE.zip" "damaged, no archive")
run(0 ${v2} language select "German (Deutsch)")
expect_error_names("code -5: the pack is no readable zip archive")
run(0 ${v2} language translate Linework)
expect_exactly("Linienzug\n")

# Pack and copy both unusable: the built-in English texts, and `language current` says why.
file(REMOVE_RECURSE "${s2}/vsf_field/lng")
run(0 ${v2} language translate Linework)
expect_exactly("Linework\n")
run(0 ${v2} terms names)
run(0 ${v2} desktop messages P1)
run(0 ${v2} language current)
expect("Texts: built-in English, in place of the current language: cannot prepare the language file 'VESTRA_Field_de-DE.lng' (code -5: the pack is no readable zip archive)\n")

# The installer names a pack: its unpacked language file is what loads.
file(WRITE "${prog}/lng.ini" "VESTRA_Field_es-ES.zip\r\n")
run(0 ${v2} language translate Linework)
expect_exactly("Trazado\n")
run(0 ${v2} language current)
expect("Texts: ${s2}/vsf_field/lng/VESTRA_Field_es-ES.lng\n")

# A file in place of the work folder is named as the cause, and stays.
file(REMOVE_RECURSE "${s2}/vsf_field/lng")
file(WRITE "${s2}/vsf_field/lng" "someone's file")
run(1 ${v2} language select "Spanish (Español)")
expect_error_names("vsf_field/lng: code -7")
file(READ "${s2}/vsf_field/lng" kept)
if(NOT kept STREQUAL "someone's file")
  message(FATAL_ERROR "the file in place of the work folder was changed")
endif()
