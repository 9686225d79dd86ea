# What the scripts that make packages and downloads share (cpack_pre_build.cmake, dist.cmake).

# Gives `folder` and every entry in it the time `epoch` (seconds since 1970) and the usual modes:
# no write for group or others, read for all, and execute where anyone has it; whatever the umask
# and the files' own times were. zip and rpm 4.18 take times and modes from the files, with no
# option to set them as tar has.
function(people_menu_normalise_files folder epoch)
  execute_process(COMMAND chmod -R go-w,a+rX "${folder}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND find "${folder}" -exec touch -h -d "@${epoch}" {} +
    COMMAND_ERROR_IS_FATAL ANY)
endfunction()
