# The time stamp that the packages and every download of this source carry.

# Sets `out_is_top` to whether `source_dir` is the top of a git work tree: its own repository,
# not one that merely contains it (there, the path from the top is not empty).
function(people_menu_is_git_top source_dir out_is_top)
  execute_process(COMMAND git rev-parse --show-prefix WORKING_DIRECTORY "${source_dir}"
    OUTPUT_VARIABLE prefix RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND prefix STREQUAL "\n")
    set(${out_is_top} TRUE PARENT_SCOPE)
  else()
    set(${out_is_top} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Sets `out_epoch` to the time stamp of the source in `source_dir`, in seconds since 1970:
# SOURCE_DATE_EPOCH if it is set; otherwise the commit time of this project's own commit, read
# with git when the source is the top of a git work tree, or from cmake/source-date, which
# `git archive` fills in (the export-subst attribute); otherwise the date of the latest release
# in CHANGELOG.md. A repository that merely contains the source is never asked.
function(people_menu_source_date source_dir out_epoch)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${out_epoch} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()
  people_menu_is_git_top("${source_dir}" is_git_top)
  if(is_git_top)
    execute_process(COMMAND git log -1 --format=%ct
      WORKING_DIRECTORY "${source_dir}" OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND epoch MATCHES "^[0-9]+$")
      set(${out_epoch} "${epoch}" PARENT_SCOPE)
      return()
    endif()
  endif()
  file(STRINGS "${source_dir}/cmake/source-date" epoch LIMIT_COUNT 1)
  if(epoch MATCHES "^[0-9]+$")
    set(${out_epoch} "${epoch}" PARENT_SCOPE)
    return()
  endif()
  include("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/changelog.cmake")
  people_menu_changelogs("${source_dir}/CHANGELOG.md" "" 1 debian rpm version date epoch)
  set(${out_epoch} "${epoch}" PARENT_SCOPE)
endfunction()
