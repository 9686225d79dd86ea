# One end-to-end case: runs the built program (through the emulator when cross-built) with an
# input file and checks the exact bytes it writes and how it ends.
#   cmake -DPROGRAM=<command> [-DDEFAULT_SIGNALS=<command>] -DCASE=<case> -DLINE_END=LF|CRLF
#         -DTEXTS_DIR=<tests/texts> -DWORK_DIR=<folder> -DTARGET_IS_WINDOWS=<bool>
#         -P end_to_end.cmake
# DEFAULT_SIGNALS, if given, runs the rest with every signal at its default and none blocked.
# Bytes are compared as hexadecimal: reading text would silently drop carriage returns.
cmake_minimum_required(VERSION 3.25)

file(READ "${TEXTS_DIR}/menu" menu)
file(READ "${TEXTS_DIR}/invalid-choice" invalid)

# No file the program writes may grow past 10 MiB (20480 blocks of 512 bytes), far more than any
# case needs: a program that writes without end is stopped at once by SIGXFSZ, and fails its case,
# instead of filling the disk until the time-out.
set(PROGRAM ${DEFAULT_SIGNALS} /bin/sh -c "ulimit -f 20480 && exec \"$@\"" limited ${PROGRAM})

file(MAKE_DIRECTORY "${WORK_DIR}")
set(input "${WORK_DIR}/${CASE}.in")
set(output "${WORK_DIR}/${CASE}.out")
set(errors "${WORK_DIR}/${CASE}.err")

# The text the program writes for `text`, a transcript with "\n" line ends.
function(as_written text out)
  if(LINE_END STREQUAL "CRLF")
    string(REPLACE "\n" "\r\n" text "${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(hex_of_file path out)
  file(READ "${path}" hex HEX)
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

function(hex_of_text text out)
  file(WRITE "${WORK_DIR}/${CASE}.expected" "${text}")
  hex_of_file("${WORK_DIR}/${CASE}.expected" hex)
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

# Runs the program on `typed`; checks its output against `transcript`, its status against
# `status` and its standard error against `error_text`.
function(expect_run typed transcript status error_text)
  file(WRITE "${input}" "${typed}")
  execute_process(COMMAND ${PROGRAM} INPUT_FILE "${input}" OUTPUT_FILE "${output}"
    ERROR_FILE "${errors}" RESULT_VARIABLE result TIMEOUT 60)
  as_written("${transcript}" written)
  hex_of_text("${written}" expected)
  hex_of_file("${output}" actual)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${CASE}: the output differs from the expected dialogue\n"
      "expected: ${expected}\nactual:   ${actual}")
  endif()
  file(READ "${errors}" error_output)
  if(NOT result STREQUAL status OR NOT error_output STREQUAL error_text)
    message(FATAL_ERROR "${CASE}: ended with ${result} and \"${error_output}\", "
      "expected ${status} and \"${error_text}\"")
  endif()
endfunction()

# Checks that the program ended with `status` and wrote one line matching `pattern` to standard
# error, ended as this target ends lines. The pattern sees the line without carriage returns.
function(expect_error_line status result pattern)
  file(READ "${errors}" error_output)
  hex_of_file("${errors}" error_hex)
  if(LINE_END STREQUAL "CRLF")
    string(REGEX MATCH "0d0a$" line_ended "${error_hex}")
  elseif(NOT error_hex MATCHES "0d0a$")
    string(REGEX MATCH "0a$" line_ended "${error_hex}")
  endif()
  if(NOT result STREQUAL status OR NOT error_output MATCHES "${pattern}" OR NOT line_ended)
    message(FATAL_ERROR "${CASE}: ended with ${result} and \"${error_output}\" (${error_hex})")
  endif()
endfunction()

if(CASE STREQUAL "transcript")
  expect_run("7\n6\n" "${menu}${invalid}${menu}" 0 "")
elseif(CASE STREQUAL "input_ends")
  # Without a 6, the end of the input finishes the prompt's line.
  expect_run("7\n" "${menu}${invalid}${menu}\n" 0 "")
elseif(CASE STREQUAL "number_at_end")
  # The last number's digits run into the end of the input; it is read all the same.
  expect_run("7\n0x6" "${menu}${invalid}${menu}" 0 "")
elseif(CASE STREQUAL "ctrl_z_piped")
  # Only at a console does a line of Ctrl-Z end the input; from a file or a pipe it is text.
  string(ASCII 26 ctrl_z)
  expect_run("${ctrl_z}\n6\n" "${menu}${invalid}${menu}" 0 "")
elseif(CASE STREQUAL "directory_input")
  # A directory cannot be read: the system's reason, on one line of its own.
  execute_process(COMMAND ${PROGRAM} INPUT_FILE "${WORK_DIR}" OUTPUT_FILE "${output}"
    ERROR_FILE "${errors}" RESULT_VARIABLE result TIMEOUT 60)
  if(TARGET_IS_WINDOWS)
    # ERROR_INVALID_FUNCTION, in Windows' words or Wine's.
    set(reason "(Incorrect|Invalid) function\\.")
  else()
    set(reason "Is a directory")
  endif()
  expect_error_line(1 "${result}" "^people-menu: read error: ${reason}\n$")
  as_written("${menu}" written)
  hex_of_text("${written}" expected)
  hex_of_file("${output}" actual)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${CASE}: the output is not the first menu: ${actual}")
  endif()
elseif(CASE STREQUAL "reader_gone")
  # The program is still writing when the reader of its output stops reading. Its end depends on
  # SIGPIPE's disposition, which it keeps: the default here.
  if(NOT TARGET_IS_WINDOWS AND NOT DEFAULT_SIGNALS)
    message("skipped: SIGPIPE cannot be reset to its default here (env has no --default-signal)")
    return()
  endif()
  string(REPEAT "7\n" 200000 typed)
  file(WRITE "${input}" "${typed}")
  execute_process(COMMAND ${PROGRAM} COMMAND head -c 1000 INPUT_FILE "${input}"
    OUTPUT_FILE "${output}" ERROR_FILE "${errors}" RESULTS_VARIABLE results TIMEOUT 60)
  list(GET results 0 result)
  file(READ "${errors}" error_output)
  if(TARGET_IS_WINDOWS)
    # Windows has no SIGPIPE: the failed write is reported, on a line of its own.
    expect_error_line(1 "${result}" "^people-menu: write error: [^\n]+\n$")
  elseif(NOT result MATCHES "Broken pipe|SIGPIPE|signal" OR NOT error_output STREQUAL "")
    message(FATAL_ERROR "reader_gone: ended with \"${result}\" and \"${error_output}\", "
      "expected the end by SIGPIPE")
  endif()
elseif(CASE STREQUAL "full_device")
  if(TARGET_IS_WINDOWS)
    message("skipped: /dev/full is POSIX-only")
    return()
  endif()
  file(WRITE "${input}" "6\n")
  execute_process(COMMAND ${PROGRAM} INPUT_FILE "${input}" OUTPUT_FILE /dev/full
    ERROR_FILE "${errors}" RESULT_VARIABLE result TIMEOUT 60)
  expect_error_line(1 "${result}" "^people-menu: write error: [^\n]+\n$")
else()
  message(FATAL_ERROR "no case named ${CASE}")
endif()
