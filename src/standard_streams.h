#pragma once

#include <string_view>

#include "byte_streams.h"

// The program's only contact with the operating system. Each system has its own implementation
// of these (standard_streams_posix.cpp, standard_streams_windows.cpp), chosen by the build; what
// differs between them is said here.

/// Standard input as a source. The normal ends of the input read as 0: a read of nothing, and on
/// Windows also a pipe whose writer has gone and, on a console, a line that is only Ctrl-Z. On
/// POSIX systems a read that is interrupted (EINTR), or that finds a descriptor left non-blocking
/// not ready yet (EAGAIN), is made again after waiting; on Windows a failed read is not retried.
input_source standard_input();

/// Standard output as a sink, retried on POSIX systems like `standard_input` (on Windows, only a
/// partial write is carried on). It writes each line
/// end the way text ends lines on this system: "\n" on POSIX systems, "\r\n" on Windows.
output_sink standard_output();

/// Whether standard output is a terminal or console, where a person wants each text at once.
bool standard_output_is_terminal();

/// Writes "people-menu: <what>: <the system's reason for error>" and a line end to standard
/// error. `error` is an error number that the source or the sink above left (byte_streams.h).
void report_error(std::string_view what, int error);
