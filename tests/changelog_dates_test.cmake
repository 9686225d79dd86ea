# The changelogs' dates, from a changelog whose entries fall on a leap day and the day after it,
# two of them on one day, which Debian's changelog sets a minute apart, the oldest at midnight.
#   cmake -P tests/changelog_dates_test.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/changelog.cmake")
set(PROJECT_NAME people-menu)
set(maintainer "M <m@example.org>")
set(changelog "${CMAKE_CURRENT_BINARY_DIR}/changelog_dates_test.md")
file(WRITE "${changelog}" "## 2.0 (2000-03-01)\n- c\n\n## 1.1 (2000-02-29)\n- b\n\n"
  "## 1.0 (2000-02-29)\n- a\n")
people_menu_changelogs("${changelog}" "${maintainer}" 1 debian rpm version date epoch)
file(REMOVE "${changelog}")

# Fails unless both changelogs have the entry of `version`, with its `item`, at these times.
function(expect_entry version item debian_time rpm_day)
  string(CONCAT debian_entry "people-menu (${version}) unstable; urgency=medium\n\n"
    "  * ${item}\n\n -- ${maintainer}  ${debian_time}")
  string(CONCAT rpm_entry "* ${rpm_day} ${maintainer} - ${version}-1\n- ${item}")
  foreach(kind debian rpm)
    string(FIND "${${kind}}" "${${kind}_entry}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "The ${kind} changelog lacks \"${${kind}_entry}\":\n${${kind}}")
    endif()
  endforeach()
endfunction()
expect_entry(2.0 c "Wed, 01 Mar 2000 00:00:00 +0000" "Wed Mar 01 2000")
expect_entry(1.1 b "Tue, 29 Feb 2000 00:01:00 +0000" "Tue Feb 29 2000")
expect_entry(1.0 a "Tue, 29 Feb 2000 00:00:00 +0000" "Tue Feb 29 2000")
set(latest "2.0 2000-03-01 951868800")
if(NOT "${version} ${date} ${epoch}" STREQUAL latest)
  message(SEND_ERROR "The latest entry is ${version} ${date} ${epoch}, not ${latest}")
endif()
