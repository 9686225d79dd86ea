# What the scripts that make packages and downloads share (cpack_config.cmake.in,
# cpack_pre_build.cmake, dist.cmake).

# Stops, naming the Debian package to install, when a tool is missing. Each argument after
# `purpose` (what the tools are needed for) is "tool:package".
function(people_menu_require_tools purpose)
  foreach(tool_and_package IN LISTS ARGN)
    string(REPLACE ":" ";" tool_and_package "${tool_and_package}")
    list(GET tool_and_package 0 tool)
    list(GET tool_and_package 1 package)
    unset(tool_path)
    find_program(tool_path "${tool}" NO_CACHE)
    if(NOT tool_path)
      message(FATAL_ERROR "${tool} is needed to ${purpose} but is not installed "
        "(Debian package: ${package})")
    endif()
  endforeach()
endfunction()

# Gives `folder` and every entry in it the time `epoch` (seconds since 1970) and the usual modes:
# no write for group or others, read for all, and execute where anyone has it; whatever the umask
# and the files' own times were. zip and rpm 4.18 take times and modes from the files, with no
# option to set them as tar has.
function(people_menu_normalise_files folder epoch)
  execute_process(COMMAND chmod -R go-w,a+rX "${folder}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND find "${folder}" -exec touch -h -d "@${epoch}" {} +
    COMMAND_ERROR_IS_FATAL ANY)
endfunction()
