#pragma once
// The byte streams at the bottom of the program: where the reader's bytes come from and where the
// writer's go, and what their errors are. It includes nothing of the program's own; the reader,
// the writer, the error message and each system's streams stand on it.

#include <cstddef>
#include <cstdint>

/// A stream's error number: 0 while all is well; otherwise a positive errno value of the C
/// library, or a negative code of the system's own that only `describe_error`
/// (standard_streams.h) knows how to describe. It is 64 bits wide, so that every 32-bit system
/// code has a negative number of its own.
using error_number = std::int64_t;

/// Where the reader's bytes come from. `read` behaves as read(2): it returns the count of bytes
/// stored (at least 1), 0 at the end of the input, or -1 with `error` set to an error number.
struct input_source {
  std::ptrdiff_t (*read)(void* context, char* buffer, std::size_t size, error_number& error);
  void* context;
};

/// Where written bytes go. `write` behaves as write(2): it returns the count of bytes taken (at
/// least 1), or -1 with `error` set to an error number.
struct output_sink {
  std::ptrdiff_t (*write)(void* context, const char* data, std::size_t size, error_number& error);
  void* context;
};

/// The error number that a read or write which returned `count`, given room for `size` bytes and
/// reporting `error`, leaves behind: `error` if it failed and said why; EIO if it broke its
/// contract (claimed more bytes than it had room for, or failed without a reason), since its count
/// cannot be trusted and there is no reason to report; and 0 if the count is sound.
error_number transfer_error(std::ptrdiff_t count, std::size_t size, error_number error);

/// Passes all of `data` on to `sink`, a piece at a time if it takes less than it is given.
/// Returns 0, or the error number of the write that failed; a sink that takes nothing fails with
/// EIO, since asking it again would spin.
error_number write_all(output_sink sink, const char* data, std::size_t size);
