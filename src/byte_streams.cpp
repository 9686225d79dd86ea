/*
 * Checks the counts that stream callbacks return, and relies on that check to carry partial writes
 * through to the end.
 */
#include "byte_streams.h"

#include <cerrno>

error_number transfer_error(std::ptrdiff_t count, std::size_t size, error_number error) {
  if (count >= 0 && static_cast<std::size_t>(count) <= size) return 0;
  return count < 0 && error != 0 ? error : EIO;
}

error_number write_all(output_sink sink, const char* data, std::size_t size) {
  while (size > 0) {
    error_number reported = 0;
    std::ptrdiff_t written = sink.write(sink.context, data, size, reported);
    // transfer_error accepts 0, which ends a read normally, so a write's 0 must be caught here
    // first.
    error_number error = written == 0 ? EIO : transfer_error(written, size, reported);
    if (error != 0) return error;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}
