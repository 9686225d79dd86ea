#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "choice_input.h"
#include "text_output.h"

// Stops the run when a property does not hold: under libFuzzer with a trap, so that it saves the
// input; when saved inputs are replayed, through `check_failed`, which names the input and the
// property.
#ifdef PEOPLE_MENU_REPLAY
[[noreturn]] void check_failed(const char* condition);
#define CHECK(condition)                        \
  do {                                          \
    if (!(condition)) check_failed(#condition); \
  } while (false)
#else
#define CHECK(condition)                \
  do {                                  \
    if (!(condition)) __builtin_trap(); \
  } while (false)
#endif

// Bytes from the fuzzer, handed out in pieces of at most `piece` bytes, then the end of the input.
struct fuzz_source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t piece;
  std::size_t offset = 0;
  bool ended = false;  // the end was reported once; asking again is a fault

  input_source source() { return {.read = read, .context = this}; }

  static std::ptrdiff_t read(void* context, char* buffer, std::size_t size,
                             error_number& /*error*/) {
    auto& self = *static_cast<fuzz_source*>(context);
    CHECK(!self.ended);
    std::size_t count = std::min({size, self.piece, self.size - self.offset});
    std::memcpy(buffer, self.data + self.offset, count);
    self.offset += count;
    self.ended = count == 0;
    return static_cast<std::ptrdiff_t>(count);
  }
};

// Keeps everything written, up to `limit` bytes: a run that writes more is a fault, which would
// otherwise write without end.
struct fuzz_sink {
  std::size_t limit;
  std::string written;

  output_sink sink() { return {.write = write, .context = this}; }

  static std::ptrdiff_t write(void* context, const char* data, std::size_t size,
                              error_number& /*error*/) {
    auto& self = *static_cast<fuzz_sink*>(context);
    CHECK(size <= self.limit - self.written.size());
    self.written.append(data, size);
    return static_cast<std::ptrdiff_t>(size);
  }
};
