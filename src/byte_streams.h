#pragma once
// The byte streams at the bottom of the program: where the reader's bytes come from and where the
// writer's go. The reader, the writer and each system's streams depend on this header alone.

#include <cerrno>
#include <cstddef>

// A stream's error number, as the reader and the writer keep it: 0 while all is well; otherwise a
// positive errno value of the C library, or a negative code of the system's own that only
// `report_error` (standard_streams.h) knows how to describe. Sources and sinks hand it over in
// errno.

/// Where the reader's bytes come from. `read` behaves as read(2): it returns the count of bytes
/// stored (at least 1), 0 at the end of the input, or -1 with errno set to an error number.
struct input_source {
  std::ptrdiff_t (*read)(void* context, char* buffer, std::size_t size);
  void* context;
};

/// Where written bytes go. `write` behaves as write(2): it returns the count of bytes taken (at
/// least 1), or -1 with errno set to an error number.
struct output_sink {
  std::ptrdiff_t (*write)(void* context, const char* data, std::size_t size);
  void* context;
};

/// The error number that a read or write which returned `count`, given room for `size` bytes,
/// leaves behind: errno if it failed and said why; EIO if it broke its contract (claimed more
/// bytes than it had room for, or failed without a reason), since its count cannot be trusted and
/// there is no reason to report; and 0 if the count is sound.
inline int transfer_error(std::ptrdiff_t count, std::size_t size) {
  if (count >= 0 && static_cast<std::size_t>(count) <= size) return 0;
  return count < 0 && errno != 0 ? errno : EIO;
}
