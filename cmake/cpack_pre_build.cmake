# Run by cpack once the files to package are staged, before the package is made of them: every
# entry gets the time stamp of the source and the usual modes (no write for group or others,
# read for all, and execute where anyone has it), whatever the umask and the files' own times.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set: cpack_config.cmake sets it")
endif()
execute_process(COMMAND chmod -R go-w,a+rX "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND find "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" -exec
  touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
  COMMAND_ERROR_IS_FATAL ANY)
