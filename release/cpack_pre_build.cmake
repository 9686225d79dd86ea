# Run by cpack once the files to package are staged, before the package is made of them: every
# entry gets the time stamp of the source and the usual modes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set: cpack_config.cmake sets it")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/packaging_tools.cmake")
people_menu_normalise_files("${CPACK_TEMPORARY_INSTALL_DIRECTORY}" "$ENV{SOURCE_DATE_EPOCH}")
