#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

/// Writes "people-menu: <what>: <reason>" and `line_end` into `buffer`, cutting the reason short
/// if it does not fit. Returns the count of bytes written.
template <std::size_t N>
std::size_t compose_error_message(char (&buffer)[N], std::string_view what, std::string_view reason,
                                  std::string_view line_end) {
  static_assert(N > 64, "room for the fixed parts of the message");
  std::size_t used = 0;
  auto append = [&](std::string_view text, std::size_t room) {
    std::size_t count = text.size() < room - used ? text.size() : room - used;
    std::memcpy(buffer + used, text.data(), count);
    used += count;
  };
  const std::size_t text_room = N - line_end.size();
  append("people-menu: ", text_room);
  append(what, text_room);
  append(": ", text_room);
  append(reason, text_room);
  append(line_end, N);
  return used;
}
