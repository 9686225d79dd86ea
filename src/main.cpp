// The entry point: binds the dialogue to the system's standard streams, reports what went wrong
// on standard error and gives the exit status. Command-line arguments are ignored.
#include <string_view>

#include "choice_input.h"
#include "error_message.h"
#include "menu_loop.h"
#include "standard_streams.h"
#include "text_output.h"

namespace {

// Static rather than on the stack: the buffers are too large for a small stack limit, and their
// untouched pages cost nothing.
text_output out;
choice_input in;

// Reports the failure on standard error; returns the exit status that goes with it. If standard
// error cannot be written either, nothing is left to tell.
int fail(std::string_view what, error_number error) {
  char reason[256];
  report_error(standard_error(), what, describe_error(error, reason));
  return 1;
}

// Runs the dialogue on the standard streams. Returns the exit status: 0 after choice 6 or at the
// end of the input; 1 after the first read or write error, which is reported.
int run_menu() {
  open_output(out, standard_output(), standard_output_is_terminal());
  open_input(in, standard_input(), &out);
  switch (run_dialogue(in, out)) {
    case menu_outcome::quit:
    case menu_outcome::input_ended:
      break;
    case menu_outcome::read_error:
      return fail("read error", in.error);
    case menu_outcome::write_error:
      return fail("write error", out.error);
  }
  // Everything is written; a file system may still report that it was not kept, but only here.
  error_number error = close_standard_output();
  return error == 0 ? 0 : fail("write error", error);
}

}  // namespace

int main() { return run_menu(); }
