# vfutil providers: the shipped list, a file of our own, a broken file and the conversion back to
# the shipped format.
include(${CMAKE_CURRENT_LIST_DIR}/../common/ToolTest.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/program/kordata")

# The shipped file of the program folder, read by default.
file(WRITE "${WORK}/program/kordata/ProviderInfo.xml" [[
<Providers>
  <ProviderInfo><Country>Examplia</Country><Provider>North\Wind</Provider>
    <DialupNumber>*99#</DialupNumber><User>a&#9;b</User><Password>pw</Password>
    <APN>web.example</APN><CDMA>no</CDMA></ProviderInfo>
  <ProviderInfo><Country>Examplia</Country><Provider>Bay &amp;amp; Harbour</Provider>
    <DialupNumber>#777</DialupNumber><CDMA>Yes</CDMA></ProviderInfo>
  <ProviderInfo><Country>Sampleland</Country><Provider>Orchard</Provider>
    <APN>orchard</APN></ProviderInfo>
</Providers>
]])
set(ENV{VFUTILS_PROGRAM_DIR} "${WORK}/program")

run(0 "${VFUTIL}" providers countries)
expect_exactly("Examplia\nSampleland\n")
run(0 "${VFUTIL}" providers list --country Examplia)
expect_exactly("Examplia\tBay & Harbour\t#777\t\t\t8264\t\tyes\t\nExamplia\tNorth\\\\Wind\t*99#\ta\\tb\tpw\t8264\tweb.example\tno\t\n")
run(0 "${VFUTIL}" providers list --index 1)
expect_exactly("Sampleland\tOrchard\t\t\t\t8264\torchard\tno\t\n")
run(1 "${VFUTIL}" providers list --index 2)
expect_error_names("ProviderInfo.xml")
run(1 "${VFUTIL}" providers list --country examplia)
run(0 "${VFUTIL}" providers not-selected)
expect_exactly("Not selected\n")

# Converted and read back: the same records.
run(0 "${VFUTIL}" providers list)
set(all "${out}")
run(0 "${VFUTIL}" providers convert "${WORK}/copy.xml")
expect_exactly("3\n")
run(0 "${VFUTIL}" providers list --file "${WORK}/copy.xml")
if(NOT out STREQUAL all)
  message(FATAL_ERROR "read back:\n${out}\nexpected:\n${all}")
endif()

# A database in the system's format, selected by its code in any case.
file(WRITE "${WORK}/sp.xml" [[<?xml version="1.0"?>
<serviceproviders format="2.0">
<country code="ex"><name>Examplia</name>
  <provider><name>Nordwind</name><gsm>
    <apn value="internet.nw"><usage type="internet"/><username>u</username></apn>
    <apn value="mms.nw"><usage type="mms"/></apn></gsm>
    <cdma><username>c</username><password>p</password></cdma></provider>
</country>
</serviceproviders>
]])
run(0 "${VFUTIL}" providers list --file "${WORK}/sp.xml" --code EX)
expect_exactly("Examplia\tNordwind\t#777\tc\tp\t8264\t\tyes\tEX\nExamplia\tNordwind\t*99#\tu\t\t8264\tinternet.nw\tno\tEX\n")
run(1 "${VFUTIL}" providers list --file "${WORK}/sp.xml" --code xx)
expect_error_names("sp.xml")

# Bad sources: each named, with the line where the file broke.
file(WRITE "${WORK}/broken.xml" "<Providers>\n<ProviderInfo>\n</Providers>\n")
run(1 "${VFUTIL}" providers countries --file "${WORK}/broken.xml")
expect_error_names("broken.xml:3:")
file(WRITE "${WORK}/none.xml" "<Providers/>\n")
run(1 "${VFUTIL}" providers countries --file "${WORK}/none.xml")
expect_error_names("none.xml: no provider records")
run(1 "${VFUTIL}" providers countries --file "${WORK}/missing.xml")
expect_error_names("missing.xml")
run(2 "${VFUTIL}" providers list --index x)
run(2 "${VFUTIL}" providers list --file "${WORK}/sp.xml" --system)
