#pragma once

#include "choice_input.h"
#include "text_output.h"

/// How a dialogue ended.
enum class menu_outcome {
  quit,         ///< the user chose 6
  input_ended,  ///< the input ended where a choice was due; the prompt's line was finished
  read_error,   ///< reading failed; `choice_input::error` tells why
  write_error,  ///< writing failed; `text_output::error` tells why
};

/// Shows the menu and reads choices from `in` until the user chooses 6 or the input ends, then
/// flushes `out`. Stops at the first failed read or write.
menu_outcome run_dialogue(choice_input& in, text_output& out);
