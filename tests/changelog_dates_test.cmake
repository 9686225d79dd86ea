# The changelogs' dates as seconds since 1970, against what GNU date says of the same days: the
# first day, leap days and the days next to them, a century that is a leap year and one that is
# not, a year's turn, and a day of each month with a leading zero.
#   cmake -P tests/changelog_dates_test.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/changelog.cmake")
foreach(case
    1970-01-01=0 1970-03-01=5097600 1972-02-28=68083200 1972-02-29=68169600 1972-03-01=68256000
    1999-12-31=946598400 2000-01-01=946684800 2000-02-29=951782400 2000-03-01=951868800
    2024-12-31=1735603200 2025-01-01=1735689600 2025-08-09=1754697600 2025-09-09=1757376000
    2100-02-28=4107456000 2100-03-01=4107542400)
  string(REPLACE "=" ";" case "${case}")
  list(GET case 0 date)
  list(GET case 1 expected)
  midnight_of("${date}" seconds)
  if(NOT seconds STREQUAL expected)
    message(SEND_ERROR "${date}: ${seconds}, not ${expected}")
  endif()
endforeach()
