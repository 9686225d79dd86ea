# Reads CHANGELOG.md once and writes it as a Debian and as an RPM changelog. Each entry begins
# with a heading "## VERSION (YYYY-MM-DD)", followed by "- " items whose lines may go on indented
# by two blanks. Sets `out_debian` and `out_rpm` to the two changelogs, newest first, and
# `out_version`, `out_date` (YYYY-MM-DD) and `out_epoch` (seconds since 1970) to those of the
# latest entry. date(1) reads and writes the dates. (CPack makes neither changelog: it
# takes a Debian one as a file, and an RPM one as the text of %changelog.)
function(people_menu_changelogs path maintainer release out_debian out_rpm out_version out_date
    out_epoch)
  file(STRINGS "${path}" lines)
  set(versions "")
  set(dates "")
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
      list(APPEND versions "${CMAKE_MATCH_1}")
      list(APPEND dates "${CMAKE_MATCH_2}")
      set(debian_items_${count} "")
      set(rpm_items_${count} "")
      math(EXPR count "${count} + 1")
    elseif(count GREATER 0 AND line MATCHES "^(- |  )(.*)$")
      math(EXPR last "${count} - 1")
      if(CMAKE_MATCH_1 STREQUAL "- ")
        string(APPEND debian_items_${last} "  * ${CMAKE_MATCH_2}\n")
      else()
        string(APPEND debian_items_${last} "    ${CMAKE_MATCH_2}\n")
      endif()
      string(APPEND rpm_items_${last} "${CMAKE_MATCH_1}${CMAKE_MATCH_2}\n")
    endif()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${path} has no entry of the form \"## VERSION (YYYY-MM-DD)\"")
  endif()

  set(debian "")
  set(rpm "")
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    list(GET versions ${index} version)
    list(GET dates ${index} date)
    utc_date("${date} 00:00:00 UTC" %s midnight)
    # Debian wants every entry later than the one below it: the entries of one day are set a
    # minute apart, the oldest at midnight.
    list(SUBLIST dates ${index} -1 older)
    list(FILTER older INCLUDE REGEX "^${date}$")
    list(LENGTH older same_day)
    math(EXPR epoch "${midnight} + (${same_day} - 1) * 60")
    utc_date(@${epoch} "%a, %d %b %Y %H:%M:%S +0000" debian_date)
    utc_date(@${midnight} "%a %b %d %Y" rpm_date)
    string(APPEND debian "${PROJECT_NAME} (${version}) unstable; urgency=medium\n\n"
      "${debian_items_${index}}\n -- ${maintainer}  ${debian_date}\n\n")
    string(APPEND rpm "* ${rpm_date} ${maintainer} - ${version}-${release}\n")
    string(APPEND rpm "${rpm_items_${index}}\n")
    if(index EQUAL 0)
      set(${out_version} "${version}" PARENT_SCOPE)
      set(${out_date} "${date}" PARENT_SCOPE)
      set(${out_epoch} "${midnight}" PARENT_SCOPE)
    endif()
  endforeach()
  string(STRIP "${debian}" debian)
  string(STRIP "${rpm}" rpm)
  set(${out_debian} "${debian}\n" PARENT_SCOPE)
  set(${out_rpm} "${rpm}\n" PARENT_SCOPE)
endfunction()

# Sets `out` to the time `when` (as date(1) reads it: "@SECONDS", "YYYY-MM-DD 00:00:00 UTC") in
# UTC, written as date(1)'s `format` says, with the C locale's names of days and months.
function(utc_date when format out)
  execute_process(COMMAND env LC_ALL=C date -u -d "${when}" "+${format}" OUTPUT_VARIABLE date
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${date}" PARENT_SCOPE)
endfunction()
