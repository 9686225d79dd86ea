#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "choice_input.h"
#include "text_output.h"

// Stops the run, so that libFuzzer saves the input, when a property does not hold.
#define CHECK(condition)                \
  do {                                  \
    if (!(condition)) __builtin_trap(); \
  } while (false)

// Bytes from the fuzzer, handed out in pieces of at most `piece` bytes, then the end of the input.
struct fuzz_source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t piece;
  std::size_t offset = 0;
  bool ended = false;  // the end was reported once; asking again is a fault

  input_source source() { return {.read = read, .context = this}; }

  static std::ptrdiff_t read(void* context, char* buffer, std::size_t size) {
    auto& self = *static_cast<fuzz_source*>(context);
    if (self.ended) __builtin_trap();
    std::size_t count = std::min({size, self.piece, self.size - self.offset});
    std::memcpy(buffer, self.data + self.offset, count);
    self.offset += count;
    self.ended = count == 0;
    return static_cast<std::ptrdiff_t>(count);
  }
};

// Keeps everything written, up to a bound far above what the inputs here produce.
struct fuzz_sink {
  std::string written;

  output_sink sink() { return {.write = write, .context = this}; }

  static std::ptrdiff_t write(void* context, const char* data, std::size_t size) {
    auto& self = *static_cast<fuzz_sink*>(context);
    self.written.append(data, size);
    return static_cast<std::ptrdiff_t>(size);
  }
};
