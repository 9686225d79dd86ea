#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "choice_input.h"
#include "text_output.h"

// An input source over a string, handed out in pieces of at most `piece` bytes. Once the string
// is used up it reports the end of the input, or fails with `error` if that is not 0.
struct fake_source {
  std::string data;
  std::size_t piece = SIZE_MAX;
  int error = 0;
  std::size_t offset = 0;
  int reads = 0;                  // calls of `read`
  std::function<void()> on_read;  // called at the start of every read, if set

  input_source source();
  std::string unread() const { return data.substr(offset); }
};

// An output sink that keeps what it is given and the size of each write. After `fail_after`
// bytes it fails with `error`; it takes at most `piece` bytes a call.
struct fake_sink {
  std::string written;
  std::vector<std::size_t> writes;
  std::size_t piece = SIZE_MAX;
  std::size_t fail_after = SIZE_MAX;
  int error = ENOSPC;
  bool take_nothing = false;  // return 0, as no proper sink does

  output_sink sink();
};

// The streams are too large for a test's stack.
std::unique_ptr<text_output> make_output(fake_sink& sink, bool interactive = false);
std::unique_ptr<choice_input> make_input(fake_source& source, text_output* tie = nullptr);

// What is left for the next reader: the bytes buffered in `in`, then those the source still holds.
std::string rest_of_input(const choice_input& in, const fake_source& source);
