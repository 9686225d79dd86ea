# Fills the folder OUT with what the archive of a program holds: the program PROGRAM, its manual
# page MANUAL where one is given, the project's licence, README and changelog, and the notice of
# the part PART of others linked into the program, under a heading, as the copyright file of its
# Debian package PACKAGE, in the folder DOCS (by default /usr/share/doc), gives it:
#   cmake -DPROGRAM=FILE [-DMANUAL=FILE] -DPART=NAME -DPACKAGE=NAME -DOUT=FOLDER [-DDOCS=FOLDER]
#     -P release/stage.cmake
get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT DOCS)
  set(DOCS /usr/share/doc)
endif()
file(MAKE_DIRECTORY "${OUT}")
file(COPY "${PROGRAM}" ${MANUAL} "${source_dir}/LICENSE" "${source_dir}/README.md"
  "${source_dir}/CHANGELOG.md" DESTINATION "${OUT}")
string(CONCAT notices
  "The program in this folder is people-menu, under the MIT licence in LICENSE. It\n"
  "has these parts of others linked into it; their notices follow, as their Debian packages\n"
  "give them. Code of the compilers' own support libraries is in it too (libgcc, and\n"
  "libstdc++ or libc++'s headers), whose licences ask no notice of a program built with\n"
  "them: the GCC Runtime Library Exception and the LLVM Exception.\n")
file(READ "${DOCS}/${PACKAGE}/copyright" text)
string(APPEND notices "\n\n==== ${PART}\n\n${text}")
file(WRITE "${OUT}/THIRD-PARTY-NOTICES" "${notices}")
