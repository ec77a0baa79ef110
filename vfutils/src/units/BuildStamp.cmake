# The build stamp behind GetBuildInfo: number, date and time of the build and the two brands'
# version texts, written into a generated header at configure time.
#
# The time is the configure time in UTC, or SOURCE_DATE_EPOCH when that is set, so a
# reproducible build gets the same stamp every time. -DVFUTILS_BUILD_NUMBER=... pins the number
# (an empty value makes the build time stand in for it).

set(VFUTILS_MAIN_BRAND_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}" CACHE STRING
    "Version text of the main brand (major.minor)")
set(VFUTILS_SECOND_BRAND_VERSION "1.0" CACHE STRING "Version text of the second brand (major.minor)")

if(DEFINED VFUTILS_BUILD_NUMBER)
  set(VFUTILS_STAMP_NUMBER "${VFUTILS_BUILD_NUMBER}")
else()
  string(TIMESTAMP VFUTILS_STAMP_NUMBER "%y%m%d%H%M" UTC)
endif()

# The compiler's date form, "Nov 19 2026", without depending on the locale's month names.
string(TIMESTAMP _vfutils_month "%m" UTC)
string(TIMESTAMP _vfutils_day "%d" UTC)
string(TIMESTAMP _vfutils_year "%Y" UTC)
set(_vfutils_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
math(EXPR _vfutils_month_index "${_vfutils_month} - 1")
list(GET _vfutils_months ${_vfutils_month_index} _vfutils_month_name)
math(EXPR _vfutils_day "${_vfutils_day}")
set(VFUTILS_STAMP_DATE "${_vfutils_month_name} ${_vfutils_day} ${_vfutils_year}")
string(TIMESTAMP VFUTILS_STAMP_TIME "%H:%M:%S" UTC)

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildStamp.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/vfutils/BuildStamp.h)
target_include_directories(vfutils_units PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
