# The one reader of the tables of facts in release/ (targets, debian-releases, hardening): a line
# that begins with # is a comment; the first other line names the columns; each line after it is a
# row, its fields split by blanks. The first column names the row. A table is named as a file of
# release/, or given by its full path (a test's own table).

# Sets `file` to the file of `table`, and `shown` to how messages name it.
function(people_menu_table_file table file shown)
  if(IS_ABSOLUTE "${table}")
    set(${file} "${table}" PARENT_SCOPE)
    set(${shown} "${table}" PARENT_SCOPE)
  else()
    set(${file} "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../release/${table}" PARENT_SCOPE)
    set(${shown} "release/${table}" PARENT_SCOPE)
  endif()
endfunction()

# Sets `out` to the names of every row of `table`, in the table's order.
function(people_menu_rows table out)
  people_menu_table_file("${table}" file shown)
  file(STRINGS "${file}" lines REGEX "^[^#]")
  list(POP_FRONT lines)
  list(TRANSFORM lines REPLACE " .*" "")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Reads row `name` of `table` into <prefix>_<column> for each column, lists (a,b) as CMake lists;
# stops if there is no such row. In release/targets, a clang target of - is the musl triple.
function(people_menu_row table name prefix)
  people_menu_table_file("${table}" file shown)
  file(STRINGS "${file}" lines REGEX "^[^#]")
  list(POP_FRONT lines columns)
  list(FILTER lines INCLUDE REGEX "^${name}( |$)")
  if(NOT lines)
    message(FATAL_ERROR "no row named \"${name}\" in ${shown}")
  endif()
  string(REGEX REPLACE " +" ";" columns "${columns}")
  string(REGEX REPLACE " +" ";" fields "${lines}")
  foreach(column IN LISTS columns)
    list(POP_FRONT fields value)
    string(REPLACE "," ";" value "${value}")
    set(${column} "${value}")
    set(${prefix}_${column} "${value}" PARENT_SCOPE)
  endforeach()
  if(clang STREQUAL "-")
    set(${prefix}_clang "${musl}" PARENT_SCOPE)
  endif()
endfunction()

# Run as a script, prints the columns COLUMNS of every row of TABLE, one row a line, the fields
# separated by a blank and lists by commas:
#   cmake -DTABLE=targets -DCOLUMNS="name qemu ships" -P cmake/tables.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  separate_arguments(COLUMNS)
  people_menu_rows(${TABLE} names)
  set(lines "")
  foreach(name IN LISTS names)
    people_menu_row(${TABLE} ${name} row)
    set(line "")
    foreach(column IN LISTS COLUMNS)
      if(NOT DEFINED row_${column})
        people_menu_table_file("${TABLE}" file shown)
        message(FATAL_ERROR "${shown} has no column \"${column}\"")
      endif()
      string(REPLACE ";" "," value "${row_${column}}")
      list(APPEND line "${value}")
    endforeach()
    list(JOIN line " " line)
    string(APPEND lines "${line}\n")
  endforeach()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo_append "${lines}")
endif()
