/*
 * Buffers texts for a sink; the slow write path and the flush share one helper, which records the
 * first error and closes the inline fast path.
 */
#include "text_output.h"

#include <cstring>

namespace {

bool pass_on(text_output& out, const char* data, std::size_t size) {
  out.error = write_all(out.sink, data, size);
  if (out.error == 0) return true;
  out.limit = 0;
  return false;
}

}  // namespace

void open_output(text_output& out, output_sink sink, bool interactive) {
  out.sink = sink;
  out.interactive = interactive;
  out.error = 0;
  out.used = 0;
  out.limit = interactive ? 0 : OUTPUT_BUFFER_SIZE;
}

bool write_text_through(text_output& out, std::string_view text) {
  if (out.error != 0) return false;
  if (text.size() > OUTPUT_BUFFER_SIZE - out.used && !flush_output(out)) return false;
  // Such a text never fits, so the line above has already flushed and order is kept.
  if (text.size() > OUTPUT_BUFFER_SIZE) return pass_on(out, text.data(), text.size());
  std::memcpy(out.buffer + out.used, text.data(), text.size());
  out.used += text.size();
  return !out.interactive || flush_output(out);
}

bool flush_output(text_output& out) {
  if (out.error != 0) return false;
  std::size_t held = out.used;
  // Zeroed before the write: a failure sets `limit` to 0, and `limit - used` would otherwise wrap
  // to a huge room.
  out.used = 0;
  return pass_on(out, out.buffer, held);
}
