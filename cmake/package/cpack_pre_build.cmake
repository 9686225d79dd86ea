# Gives a staged folder and every entry in it the time stamp of the source (SOURCE_DATE_EPOCH) and
# the usual modes: no write for group or others, read for all, and execute where anyone has it;
# whatever the umask and the files' own times were. zip and rpm 4.18 take times and modes from the
# files, with no option to set them as tar has. cpack runs it once the files to package are staged
# in CPACK_TEMPORARY_INSTALL_DIRECTORY; dist runs it on the Windows zip's folder:
#   cmake -DCPACK_TEMPORARY_INSTALL_DIRECTORY=FOLDER -P cmake/package/cpack_pre_build.cmake
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set: cpack_config.cmake and dist.cmake set it")
endif()
execute_process(COMMAND chmod -R go-w,a+rX "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND find "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
  -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} + COMMAND_ERROR_IS_FATAL ANY)
