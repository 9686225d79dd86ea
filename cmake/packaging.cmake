# What users install: the program, its manual page, and (under share/doc) the licence and the
# changelog; and the Debian package made from them with `cpack`.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME people-menu)
set(CPACK_PACKAGE_VENDOR "people-menu developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "text-mode menu over a list of people")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A small interactive console program that keeps a list of five sample\n\
people in memory and offers a numbered menu of six choices over it. It reads\n\
choices in integer-literal notation (decimal, 0-prefixed octal, 0x\n\
hexadecimal), repeats the question until the answer is 1 to 6, and ends on 6.\n\
Choices 1 to 5 are accepted but carry out nothing yet: the menu is shown\n\
again. It suits a person at a terminal and scripts driving it through pipes\n\
alike.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "people-menu developers <maintainers@people-menu.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)

# The changelog's latest entry names this release and its date. It must be this version.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${PROJECT_SOURCE_DIR}/LICENSE")
file(STRINGS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" changelog_lines)
include(cmake/changelog.cmake)
debian_changelog("${changelog_lines}" debian_changelog latest_version PEOPLE_MENU_RELEASE_DATE
  release_epoch)
if(NOT latest_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's latest entry is ${latest_version}, but the project is "
    "${PROJECT_VERSION}: add an entry for this release")
endif()

# On Windows, a zip of the program with its licence and README.
if(WIN32)
  install(TARGETS people-menu RUNTIME DESTINATION .)
  install(FILES LICENSE README.md DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  include(CPack)
  return()
endif()

install(TARGETS people-menu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# The compiler's identification is of no use in an installed program (and Debian forbids it).
find_program(PEOPLE_MENU_OBJCOPY NAMES "${CMAKE_OBJCOPY}" objcopy)
if(PEOPLE_MENU_OBJCOPY AND NOT APPLE)
  install(CODE "execute_process(COMMAND \"${PEOPLE_MENU_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:people-menu>\"
    COMMAND_ERROR_IS_FATAL ANY)")
endif()

# The manual page carries the version and the release date; it and the changelog are installed
# compressed, without a name or time stamp in the archive, so that every build gives equal bytes.
configure_file(docs/people-menu.1.in docs/people-menu.1 @ONLY)
file(WRITE "${PROJECT_BINARY_DIR}/docs/changelog" "${debian_changelog}")
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" licence_lines)
set(licence_text "")
set(in_permission FALSE)
foreach(line IN LISTS licence_lines)
  if(line MATCHES "^Permission ")
    set(in_permission TRUE)
  endif()
  if(NOT in_permission)
    continue()
  endif()
  if(line STREQUAL "")
    set(line ".")
  endif()
  string(APPEND licence_text " ${line}\n")
endforeach()
configure_file(cmake/copyright.in docs/copyright @ONLY)

find_program(PEOPLE_MENU_GZIP gzip REQUIRED)
set(compressed_docs "")
foreach(doc people-menu.1 changelog)
  set(doc_path "${PROJECT_BINARY_DIR}/docs/${doc}")
  add_custom_command(OUTPUT "${doc_path}.gz"
    COMMAND "${PEOPLE_MENU_GZIP}" -9 -n -k -f "${doc_path}"
    DEPENDS "${doc_path}"
    VERBATIM)
  list(APPEND compressed_docs "${doc_path}.gz")
endforeach()
add_custom_target(people_menu_docs ALL DEPENDS ${compressed_docs})

install(FILES "${PROJECT_BINARY_DIR}/docs/people-menu.1.gz"
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${PROJECT_BINARY_DIR}/docs/copyright" "${PROJECT_BINARY_DIR}/docs/changelog.gz"
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES cmake/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME people-menu)

set(CPACK_GENERATOR DEB)
# Read by cpack itself: checks its tools and fixes the package's time stamps.
set(PEOPLE_MENU_RELEASE_EPOCH ${release_epoch})
configure_file(cmake/cpack_config.cmake.in cpack_config.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/cpack_config.cmake")
include(CPack)
