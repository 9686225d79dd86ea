#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "byte_streams.h"

/// The most bytes that `report_error` writes, its line end included.
inline constexpr std::size_t MAX_ERROR_MESSAGE = 512;

/// Writes "people-menu: <what>: <reason>" and a line end into `buffer`. What does not fit is cut
/// short, the reason first, then `what`; the line end is always written, last. Returns the count
/// of bytes written.
template <std::size_t N>
std::size_t compose_error_message(char (&buffer)[N], std::string_view what,
                                  std::string_view reason) {
  static_assert(N > 64, "room for the fixed parts of the message");
  std::size_t used = 0;
  auto append = [&](std::string_view text, std::size_t room) {
    std::size_t count = text.size() < room - used ? text.size() : room - used;
    std::memcpy(buffer + used, text.data(), count);
    used += count;
  };
  append("people-menu: ", N - 1);
  append(what, N - 1);
  append(": ", N - 1);
  append(reason, N - 1);
  append("\n", N);
  return used;
}

/// `text` without the line ends and blanks that a system's description of an error may end with.
std::string_view without_trailing_space(std::string_view text);

/// Writes the error message for `what` and `reason` to `errors` (standard error), whole: a sink
/// that takes a few bytes at a time is given the rest until it has all of it. Returns 0, or the
/// error number of the write that failed, when nothing is left to tell it to.
error_number report_error(output_sink errors, std::string_view what, std::string_view reason);
