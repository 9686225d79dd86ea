#include "text_output.h"

#include <cerrno>
#include <cstring>

namespace {

bool write_all(text_output& out, const char* data, std::size_t size) {
  while (size > 0) {
    std::ptrdiff_t written = out.sink.write(out.sink.context, data, size);
    // A sink that takes nothing breaks its contract too: going on would spin.
    out.error = written == 0 ? EIO : transfer_error(written, size);
    if (out.error != 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

void open_output(text_output& out, output_sink sink, bool interactive) {
  out.sink = sink;
  out.interactive = interactive;
  out.error = 0;
  out.used = 0;
}

bool write_text_through(text_output& out, std::string_view text) {
  if (out.error != 0) return false;
  if (text.size() > OUTPUT_BUFFER_SIZE - out.used && !flush_output(out)) return false;
  if (text.size() > OUTPUT_BUFFER_SIZE) return write_all(out, text.data(), text.size());
  std::memcpy(out.buffer + out.used, text.data(), text.size());
  out.used += text.size();
  return !out.interactive || flush_output(out);
}

bool flush_output(text_output& out) {
  if (out.error != 0) return false;
  std::size_t held = out.used;
  out.used = 0;
  return write_all(out, out.buffer, held);
}
