#pragma once

#include <string_view>

#include "choice_input.h"
#include "text_output.h"

/// Standard input as a source. Reads are retried when interrupted or when the descriptor is
/// non-blocking and not ready.
input_source standard_input();

/// Standard output as a sink, retried like `standard_input`.
output_sink standard_output();

/// Whether standard output is a terminal, where a person wants each text at once.
bool standard_output_is_terminal();

/// Writes "people-menu: <what>: <the system's reason for error>" and a line end to standard error.
void report_error(std::string_view what, int error);
