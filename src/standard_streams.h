#pragma once

#include <string_view>

#include "choice_input.h"
#include "text_output.h"

// The program's only contact with the operating system. Each system has its own implementation
// of these (standard_streams_posix.cpp, standard_streams_windows.cpp), chosen by the build.

/// Standard input as a source. Reads are retried when interrupted or when the stream is not ready
/// yet; the normal ends of the input (a read of nothing, a pipe whose writer has gone) read as 0.
input_source standard_input();

/// Standard output as a sink, retried like `standard_input`. It writes each line end the way
/// text ends lines on this system.
output_sink standard_output();

/// Whether standard output is a terminal or console, where a person wants each text at once.
bool standard_output_is_terminal();

/// Writes "people-menu: <what>: <the system's reason for error>" and a line end to standard
/// error. `error` is an errno value, or a number that the source or sink above left in errno.
void report_error(std::string_view what, int error);
