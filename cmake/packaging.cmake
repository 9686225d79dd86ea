# What users install, and the packages made from it with `cpack`. The install rules come in these
# components:
#   program    the program and its manual page (`cmake --install BUILD --component program`
#              installs them alone);
#   documents  the README and the changelog, as they are (source installs, RPM);
#   licence    the licence, beside them (source installs);
#   rpm        what only an RPM holds: the licence where rpm keeps licences;
#   debian     what only a Debian package holds: the licence as a DEP-5 copyright file, the
#              changelog in Debian's form and lintian's override.
# A plain `cmake --install` installs the first three.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME people-menu)
set(CPACK_PACKAGE_VENDOR "people-menu developers")
set(CPACK_PACKAGE_CONTACT "people-menu developers <maintainers@people-menu.invalid>")
# The one-line summary is the project's description without its article: as Debian's synopsis
# has it, and with a capital letter, as RPM's Summary has it.
string(REGEX REPLACE "^(A|An|The) " "" summary "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${summary}")
string(SUBSTRING "${summary}" 0 1 initial)
string(SUBSTRING "${summary}" 1 -1 rest)
string(TOUPPER "${initial}" initial)
set(CPACK_RPM_PACKAGE_SUMMARY "${initial}${rest}")
set(people_menu_description
  "A small interactive console program that keeps a list of five sample\n\
people in memory and offers a numbered menu of six choices over it. It reads\n\
one choice at a time in integer-literal notation (decimal, 0-prefixed octal,\n\
0x hexadecimal): choices 1 to 5 bring the menu back (the operations they\n\
name are not built yet), 6 ends the program, and anything else gets a fixed\n\
message and the menu again. It suits a person at a terminal and scripts\n\
driving it through pipes alike.")
set(CPACK_STRIP_FILES ON)

# The changelog's latest entry names this release and its date. It must be this version.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${PROJECT_SOURCE_DIR}/LICENSE")
include(cmake/changelog.cmake)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_RPM_PACKAGE_RELEASE 1)
people_menu_changelogs("${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${CPACK_PACKAGE_CONTACT}"
  ${CPACK_RPM_PACKAGE_RELEASE} debian_changelog rpm_changelog latest_version
  PEOPLE_MENU_RELEASE_DATE release_epoch)
if(NOT latest_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's latest entry is ${latest_version}, but the project is "
    "${PROJECT_VERSION}: add an entry for this release")
endif()

# On Windows: the program, its licence, the README and the changelog, side by side.
if(WIN32)
  install(TARGETS people-menu RUNTIME DESTINATION . COMPONENT program)
  install(FILES README.md CHANGELOG.md DESTINATION . COMPONENT documents)
  install(FILES LICENSE DESTINATION . COMPONENT licence)
  return()
endif()

install(TARGETS people-menu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)

# The compiler's identification is of no use in an installed program (lintian notes it, as
# information).
find_program(PEOPLE_MENU_OBJCOPY NAMES "${CMAKE_OBJCOPY}" objcopy)
if(PEOPLE_MENU_OBJCOPY AND NOT APPLE)
  set(installed "${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:people-menu>")
  install(CODE "execute_process(COMMAND \"${PEOPLE_MENU_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed}\" COMMAND_ERROR_IS_FATAL ANY)"
    COMPONENT program)
endif()

# The manual page carries the version and the release date; it and the Debian changelog are
# installed compressed, without a name or time stamp in the archive, so that every build gives
# equal bytes.
configure_file(docs/people-menu.1.in docs/people-menu.1 @ONLY)
file(WRITE "${PROJECT_BINARY_DIR}/docs/changelog" "${debian_changelog}")
# The licence's text from its permission on, each line indented and an empty one written ".", as
# a copyright file's licence paragraph has it.
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" licence_text)
string(REGEX REPLACE "^.*\n(Permission )" "\\1" licence_text "${licence_text}")
string(REGEX REPLACE "([^\n]*)\n" " \\1\n" licence_text "${licence_text}")
string(REPLACE "\n \n" "\n .\n" licence_text "${licence_text}")
string(REGEX REPLACE "\n$" "" licence_text "${licence_text}")
configure_file(cmake/package/copyright.in docs/copyright @ONLY)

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
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documents)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
set(licence_dir "${CMAKE_INSTALL_DATADIR}/licenses/${PROJECT_NAME}")
install(FILES LICENSE DESTINATION "${licence_dir}" COMPONENT rpm EXCLUDE_FROM_ALL)
install(FILES "${PROJECT_BINARY_DIR}/docs/copyright" "${PROJECT_BINARY_DIR}/docs/changelog.gz"
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES cmake/package/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME people-menu COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)

# The Debian package.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${people_menu_description}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Cross-built, the packages are for the target's architecture, as release/targets names it, not
# the one that builds them.
if(PEOPLE_MENU_TARGET)
  include(cmake/tables.cmake)
  people_menu_row(targets "${PEOPLE_MENU_TARGET}" target)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${target_debian}")
  set(CPACK_RPM_PACKAGE_ARCHITECTURE "${target_rpm}")
endif()

# The RPM package: the licence and the documents marked as such, the licence where Fedora's
# guidelines put it (the manual page is marked by rpm itself), a changelog made from
# CHANGELOG.md, and the time stamps and build host of the source rather than of the build.
set(CPACK_RPM_PACKAGE_DESCRIPTION "${people_menu_description}")
set(CPACK_RPM_PACKAGE_LICENSE MIT)
# Fedora dropped the Group tag; a package without it says "Unspecified", as this one does (CPack
# always writes the tag).
set(CPACK_RPM_PACKAGE_GROUP Unspecified)
# The files go to /usr and nowhere else.
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
file(WRITE "${PROJECT_BINARY_DIR}/docs/rpm-changelog" "${rpm_changelog}")
set(CPACK_RPM_CHANGELOG_FILE "${PROJECT_BINARY_DIR}/docs/rpm-changelog")
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1
  /usr/share/licenses)
set(doc_dir "/usr/share/doc/${PROJECT_NAME}")
set(CPACK_RPM_USER_FILELIST "%license /usr/${licence_dir}/LICENSE" "%doc ${doc_dir}/README.md"
  "%doc ${doc_dir}/CHANGELOG.md")
# CPack has stripped the program; rpm's own steps after install would strip it again with the
# build machine's tools, which do not know a cross-built one.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define __os_install_post %{nil}
%define debug_package %{nil}
%define _build_id_links none
%define _buildhost reproducible
%define packager ${CPACK_PACKAGE_CONTACT}
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _binary_payload w9.xzdio")

# Read by cpack itself: which components each package holds, the tools it needs, the Debian
# package's Depends, read off its program, and the time stamps.
configure_file(cmake/package/cpack_config.cmake.in cpack_config.cmake @ONLY)
# rpm 4.18 moves only the times later than SOURCE_DATE_EPOCH back to it, so that a staged file
# older than the commit would keep its own time in the RPM: every staged file gets the source's
# time first.
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/package/cpack_pre_build.cmake")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/cpack_config.cmake")
include(CPack)
