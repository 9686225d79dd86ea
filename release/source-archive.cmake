# Makes the source download into the file OUT: the commit checked out, as `git archive` gives its
# files, in the folder people-menu-<version>/, with cmake/source-date filled in (export-subst),
# modes 0644 and 0755, compressed by gzip without a name or a time; dist makes it so, and CI's
# trials of the distributions' builds take it so:
#   cmake -DOUT=FILE -P release/source-archive.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
file(STRINGS "${source_dir}/VERSION" version LIMIT_COUNT 1)
# A pipe of two commands, either of whose failure stops the script.
execute_process(
  COMMAND git -C "${source_dir}" -c tar.umask=022 archive --format=tar
    "--prefix=people-menu-${version}/" HEAD
  COMMAND gzip -9 -n
  OUTPUT_FILE "${OUT}" COMMAND_ERROR_IS_FATAL ANY)
