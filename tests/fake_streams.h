#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "choice_input.h"
#include "printers.h"
#include "text_output.h"

// An input source over a string, handed out in pieces of at most `piece` bytes. Once the string
// is used up it reports the end of the input, or fails with `error` if that is not 0.
struct fake_source {
  std::string data;
  std::size_t piece = SIZE_MAX;
  int error = 0;
  std::optional<std::ptrdiff_t> result;  // if set, every read returns it, reporting `error`
                                         // (an `error` of 0 leaves the number untouched)
  int broken_calls = 0;                  // reads that returned `result`
  std::size_t offset = 0;
  int reads = 0;                   // calls of `read`
  const char* furthest = nullptr;  // the end of the furthest room a read was given
  std::function<void()> on_read;   // called at the start of every read, if set

  input_source source();
  std::string unread() const { return data.substr(offset); }
};

// An output sink that keeps what it is given and the size of each write. After `fail_after`
// bytes it fails with `error`; it takes at most `piece` bytes a call. Past 4 MiB, far more than
// any test writes, it fails the test, drops what it kept and fails the write, so that a stream
// writing without end stops.
struct fake_sink {
  std::string written;
  std::vector<std::size_t> writes;
  std::size_t piece = SIZE_MAX;
  std::size_t fail_after = SIZE_MAX;
  int error = ENOSPC;
  std::optional<std::ptrdiff_t> result;  // if set, every write takes nothing and returns it,
                                         // reporting `error` (if not 0), as no proper sink
                                         // does
  int broken_calls = 0;                  // writes that returned `result`

  output_sink sink();
};

// The streams are made on the heap, each with its 64 KiB buffer, where tests can make as many as
// they need. They are opened over garbage, so that a field that opening leaves unset shows.
std::unique_ptr<text_output> make_output(output_sink sink, bool interactive = false);
inline std::unique_ptr<text_output> make_output(fake_sink& sink, bool interactive = false) {
  return make_output(sink.sink(), interactive);
}
std::unique_ptr<choice_input> make_input(input_source source, text_output* tie = nullptr);
inline std::unique_ptr<choice_input> make_input(fake_source& source, text_output* tie = nullptr) {
  return make_input(source.source(), tie);
}

// What is left for the next reader: the bytes buffered in `in`, then those the source still holds.
std::string rest_of_input(const choice_input& in, const fake_source& source);
