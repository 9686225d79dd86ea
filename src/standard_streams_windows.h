#pragma once

#include <cstddef>

#include "byte_streams.h"

// The Windows streams over any handle, for the standard ones and for tests. A handle is a
// `void*`, as HANDLE is, so that this header needs no <windows.h>.

/// A source over `handle`. On a console (`console`), a line that is only Ctrl-Z ends the input,
/// as it does for Windows' own console programs.
struct handle_source {
  void* handle;
  bool console;
  bool at_line_start = true;  ///< the bytes read so far end a line, or there are none

  input_source source();
};

/// How much of what it is given a `handle_sink` translates and writes at once.
inline constexpr std::size_t HANDLE_SINK_CHUNK = std::size_t{32} * 1024;

/// A sink over `handle` that writes every line feed as carriage return and line feed.
struct handle_sink {
  void* handle;
  char translated[2 * HANDLE_SINK_CHUNK];  ///< a chunk, every byte of which may double

  output_sink sink();
};

/// The error number under which the sink and source above pass on a Win32 error code: the code
/// negated, so that `describe_error` can tell it from an errno value of the C library. Every
/// 32-bit code has its own.
error_number win32_error_number(unsigned long code);

/// Whether `handle` is a console. A character device need not be one: the null device is a
/// character device, but no console.
bool handle_is_console(void* handle);
