# Builds and runs every test for each Linux target of release/targets that qemu-user runs here, one
# after another, through the workflow preset linux-cross:
#   cmake -P cmake/test_targets.cmake
# Stops at the first target whose build or tests fail.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/tables.cmake")
get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
people_menu_rows(targets names)
foreach(name IN LISTS names)
  people_menu_row(targets ${name} target)
  if(target_qemu STREQUAL "-")
    continue()
  endif()
  message(STATUS "Linux on ${name}, under ${target_qemu}")
  set(ENV{PEOPLE_MENU_TARGET} ${name})
  execute_process(COMMAND "${CMAKE_COMMAND}" --workflow --preset linux-cross
    WORKING_DIRECTORY "${source_dir}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
