// The choice reader on arbitrary bytes, read until the end, checked against the rules of the
// notation after every read.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "choice_input.h"
#include "fuzz_streams.h"

namespace {

bool is_space(std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The base that a taken number's text selects.
int base_of(const std::string& text) {
  std::size_t digits = text[0] == '+' || text[0] == '-' ? 1 : 0;
  if (text.size() > digits + 1 && text[digits] == '0' && (text[digits + 1] | 0x20) == 'x')
    return 16;
  return text[digits] == '0' ? 8 : 10;
}

bool is_digit_of(std::uint8_t c, int base) {
  if (base == 16) return std::isxdigit(c) != 0;
  return c >= '0' && c < '0' + base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets how the input is handed out, so numbers also straddle reads.
  fuzz_source source{.data = data + 1, .size = size - 1, .piece = std::size_t{data[0]} % 17 + 1};
  const std::uint8_t* bytes = source.data;
  auto in = std::make_unique<choice_input>();
  open_input(*in, source.source(), nullptr);

  std::size_t position = 0;  // bytes taken so far
  bool failed = false;
  // Each read that does not end takes a byte or fails, and each failure is followed by a read
  // that takes at least one; more reads than this would mean a spin.
  for (std::size_t reads = 0; reads <= 2 * source.size + 2; ++reads) {
    std::size_t start = position;
    if (failed) {
      while (start < source.size && bytes[start] != '\n') ++start;
      if (start < source.size) ++start;
    }
    while (start < source.size && is_space(bytes[start])) ++start;

    std::int16_t choice = 1234;
    read_status status = read_choice(choice, *in);
    CHECK(status != read_status::read_error && status != read_status::tie_error);
    position = source.offset - (in->end - in->begin);
    if (status == read_status::ended) {
      CHECK(start == source.size && position == source.size && choice == 1234);
      CHECK(read_choice(choice, *in) == read_status::ended);
      return 0;
    }
    failed = status != read_status::ok;
    if (status == read_status::no_number) {
      CHECK(choice == 0 && position == start);
      continue;
    }
    // A number was taken: at most 15 characters, all of it, and converted as strtoll would.
    CHECK(position > start && position - start <= MAX_NUMBER_CHARS);
    std::string text(reinterpret_cast<const char*>(bytes + start), position - start);
    CHECK(position - start == MAX_NUMBER_CHARS || position == source.size ||
          !is_digit_of(bytes[position], base_of(text)));
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 0);
    CHECK(end == text.c_str() + text.size());
    bool in_range = value >= INT16_MIN && value <= INT16_MAX;
    CHECK((status == read_status::ok) == in_range);
    CHECK(choice == (in_range ? value : value > 0 ? INT16_MAX : INT16_MIN));
  }
  CHECK(false);
  return 0;
}
