#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_streams.h"
#include "text_output.h"

inline constexpr std::size_t INPUT_BUFFER_SIZE = std::size_t{64} * 1024;

/// The most characters that one number may take, its sign and its 0x prefix included.
inline constexpr std::size_t MAX_NUMBER_CHARS = 15;

/// A buffered input stream of choices.
struct choice_input {
  input_source source;
  text_output* tie;    ///< flushed before every wait for more input, so a prompt is seen; or null
  bool ended;          ///< the end of the input was seen; the source is not asked again
  bool failed;         ///< the last read found no number or one out of range; the next read
                       ///< first discards the rest of that line
  error_number error;  ///< of a failed read from the source, or 0; once set, it stays
  std::size_t begin;   ///< the unread bytes are buffer[begin, end)
  std::size_t end;
  /// Input, and one byte past the room for it: buffer[end] always holds a zero byte, which is
  /// neither white space nor a character of a number, so that a look at the buffered bytes stops
  /// there without checking the end at every byte.
  char buffer[INPUT_BUFFER_SIZE + 1];
};

/// What a read found. The statuses from `ended` on store no choice, and come last, so that one
/// comparison tells them from the others.
enum class read_status {
  ok,            ///< a number from -32768 to 32767 was taken and stored
  no_number,     ///< no digit: 0 was stored and the input was left as it stood after white space
  out_of_range,  ///< the number was taken and the nearer limit, 32767 or -32768, was stored
  ended,         ///< the input ended before any character of a number; nothing was stored
  read_error,    ///< reading the source failed; `choice_input::error` tells why; nothing was stored
  tie_error,     ///< flushing the tie before a wait failed; its `error` tells why; nothing was
                 ///< stored
};

/// Makes `in` an empty stream over `source`. The buffer itself is left uninitialised.
void open_input(choice_input& in, input_source source, text_output* tie);

/// Reads one number in integer-literal notation (decimal; octal after a leading 0; hexadecimal
/// after 0x or 0X) into `choice`, after skipping white space. It takes at most MAX_NUMBER_CHARS
/// characters and leaves the input just after them. After a failed read it first discards the
/// rest of the failed line.
read_status read_choice(std::int16_t& choice, choice_input& in);
