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
/// Whether the input is a console is decided at each call.
input_source standard_input();

/// Standard output as a sink, retried on POSIX systems like `standard_input` (on Windows, only a
/// partial write is carried on). It writes each line end the way text ends lines on this system:
/// "\n" on POSIX systems, "\r\n" on Windows.
output_sink standard_output();

/// Standard error as a sink, written exactly as standard output is.
output_sink standard_error();

/// Whether standard output is a terminal or console, where a person wants each text at once.
bool standard_output_is_terminal();

/// Closes standard output. Some file systems (NFS, a disk quota) report a failed write only then.
/// Returns 0, or the error number of the failure.
error_number close_standard_output();

/// The system's own words for `error`, an error number that a source or sink above left, on one
/// line and without a line end; `buffer` may be used to hold them.
std::string_view describe_error(error_number error, char (&buffer)[256]);
