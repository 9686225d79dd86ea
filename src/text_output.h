#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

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
  if (out.error == 0 && !out.interactive && text.size() <= OUTPUT_BUFFER_SIZE - out.used) {
    std::memcpy(out.buffer + out.used, text.data(), text.size());
    out.used += text.size();
    return true;
  }
  return write_text_through(out, text);
}

/// Passes every held byte on to the sink. Returns false, with `out.error` set, if that failed, now
/// or before; the held bytes are then dropped.
bool flush_output(text_output& out);
