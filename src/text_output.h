#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "byte_streams.h"

inline constexpr std::size_t OUTPUT_BUFFER_SIZE = std::size_t{64} * 1024;

/// A buffered text stream. Texts are held in the buffer and passed on when it is flushed: by
/// `flush_output`, which the reader also calls before every wait for input, or when a text would
/// overflow it. On an interactive stream each text is passed on as soon as it is written.
struct text_output {
  output_sink sink;
  bool interactive;
  error_number error;  ///< of the first failed write, or 0; once set, nothing more is written
  std::size_t used;    ///< bytes held in `buffer`
  /// `write_text` buffers a text by itself only while `used` and the text's size stay below
  /// this: OUTPUT_BUFFER_SIZE while texts are held, 0 on an interactive stream and once a write
  /// has failed (nothing is held then), so that one comparison tells the common case.
  std::size_t limit;
  char buffer[OUTPUT_BUFFER_SIZE];
};

/// Makes `out` an empty stream over `sink`. The buffer itself is left uninitialised.
void open_output(text_output& out, output_sink sink, bool interactive);

/// `write_text` for every case but the common one: a text that fits the buffer of a sound,
/// non-interactive stream. Flushes what is held when the text does not fit, passes a text larger
/// than the buffer straight on, and otherwise buffers it, flushing at once if `out` is interactive.
bool write_text_through(text_output& out, std::string_view text);

/// Writes `text` to `out`. Returns false, with `out.error` set, if passing bytes on to the sink
/// failed, now or before.
inline bool write_text(text_output& out, std::string_view text) {
  // Inline, so that a text whose size is known here is copied without a call.
  if (text.size() < out.limit - out.used) {
    std::memcpy(out.buffer + out.used, text.data(), text.size());
    out.used += text.size();
    return true;
  }
  return write_text_through(out, text);
}

/// The bytes that `write_text` copies a fixed text in at a time.
inline constexpr std::size_t TEXT_BLOCK_SIZE = 16;

/// Copies the SIZE bytes at `from` to `to`, one block of TEXT_BLOCK_SIZE bytes for each of
/// `BLOCKS`, then the rest.
template <std::size_t SIZE, std::size_t... BLOCKS>
inline void copy_in_blocks(char* to, const char* from, std::index_sequence<BLOCKS...> /*blocks*/) {
  (std::memcpy(to + BLOCKS * TEXT_BLOCK_SIZE, from + BLOCKS * TEXT_BLOCK_SIZE, TEXT_BLOCK_SIZE),
   ...);
  constexpr std::size_t WHOLE = SIZE / TEXT_BLOCK_SIZE * TEXT_BLOCK_SIZE;
  std::memcpy(to + WHOLE, from + WHOLE, SIZE - WHOLE);
}

/// Holds `text`, a text of a size fixed when the program is compiled, in the buffer, if `out`
/// holds texts (it is sound and not interactive) and it fits there. Returns whether it did; if
/// not, nothing was done. A copy of a fixed size is made inline, without a call, only up to a
/// size that depends on the compiler (clang calls the C library's memcpy past 128 bytes, which
/// for the menu costs as much as the rest of a choice); copied a block at a time, a fixed text of
/// any size is.
template <std::size_t SIZE>
inline bool hold_text(text_output& out, const std::array<char, SIZE>& text) {
  if (SIZE >= out.limit - out.used) return false;
  copy_in_blocks<SIZE>(out.buffer + out.used, text.data(),
                       std::make_index_sequence<SIZE / TEXT_BLOCK_SIZE>{});
  out.used += SIZE;
  return true;
}

/// Writes `text`, a text of a size fixed when the program is compiled, as `write_text` writes any
/// other.
template <std::size_t SIZE>
inline bool write_text(text_output& out, const std::array<char, SIZE>& text) {
  return hold_text(out, text) || write_text_through(out, {text.data(), SIZE});
}

/// Passes every held byte on to the sink. Returns false, with `out.error` set, if that failed, now
/// or before; the held bytes are then dropped.
bool flush_output(text_output& out);
