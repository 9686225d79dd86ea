#include "choice_input.h"

#include <cstring>

namespace {

// What `peek` gives instead of a byte.
constexpr int END_OF_INPUT = -1;
constexpr int READ_FAILED = -2;

// Asks the source for more bytes. Returns false at the end of the input or on a failure, which
// `in.ended`, `in.error` or the tie's error then tells.
bool fill(choice_input& in) {
  if (in.ended || in.error != 0) return false;
  if (in.begin == in.end) {
    in.begin = in.end = 0;
  } else if (in.end == INPUT_BUFFER_SIZE) {
    // Only a number in the making is unread here, at most MAX_NUMBER_CHARS bytes.
    std::memmove(in.buffer, in.buffer + in.begin, in.end - in.begin);
    in.end -= in.begin;
    in.begin = 0;
  }
  // The source may now wait for a person to type: whatever was written must be on the screen.
  if (in.tie != nullptr && !flush_output(*in.tie)) return false;
  std::size_t room = INPUT_BUFFER_SIZE - in.end;
  std::ptrdiff_t count = in.source.read(in.source.context, in.buffer + in.end, room);
  if (count == 0) {
    in.ended = true;
    return false;
  }
  in.error = transfer_error(count, room);
  if (in.error != 0) return false;
  in.end += static_cast<std::size_t>(count);
  return true;
}

// Reads until the buffer holds the byte `offset` places past the first unread one; returns it,
// or END_OF_INPUT or READ_FAILED.
int fill_to(choice_input& in, std::size_t offset) {
  while (in.begin + offset >= in.end) {
    if (!fill(in)) return in.ended ? END_OF_INPUT : READ_FAILED;
  }
  return static_cast<unsigned char>(in.buffer[in.begin + offset]);
}

// The byte `offset` places past the first unread one, read in if need be; it stays unread.
inline int peek(choice_input& in, std::size_t offset) {
  if (in.begin + offset < in.end) [[likely]] {
    return static_cast<unsigned char>(in.buffer[in.begin + offset]);
  }
  return fill_to(in, offset);
}

// Blank, or tab, line feed, vertical tab, form feed and carriage return, which are 9 to 13.
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value of `c` as a digit in `base`, or -1 if it is none.
int digit_value(int c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  return value < base ? value : -1;
}

// Takes everything up to and including the next line end, or up to the end of the input. Returns
// false if reading failed.
bool discard_line(choice_input& in) {
  for (;;) {
    if (in.begin == in.end && !fill(in)) return in.ended;
    const void* line_end = std::memchr(in.buffer + in.begin, '\n', in.end - in.begin);
    if (line_end != nullptr) {
      in.begin = static_cast<std::size_t>(static_cast<const char*>(line_end) - in.buffer) + 1;
      return true;
    }
    in.begin = in.end;
  }
}

// Takes white space. Returns the first byte after it, or END_OF_INPUT or READ_FAILED.
int skip_space(choice_input& in) {
  for (;;) {
    for (; in.begin < in.end; ++in.begin) {
      int c = static_cast<unsigned char>(in.buffer[in.begin]);
      if (!is_space(c)) return c;
    }
    if (!fill(in)) return in.ended ? END_OF_INPUT : READ_FAILED;
  }
}

struct scanned_number {
  std::size_t length;  // characters, sign and prefix included
  int digits;          // of them, the digits of the number
  bool negative;
  std::int64_t magnitude;  // below 16^13 (0x and 13 hexadecimal digits), far from the 64-bit limit
  bool read_failed;
};

// Looks at the characters of one number without taking them from the input.
scanned_number scan_number(choice_input& in) {
  scanned_number number{};
  int c = peek(in, 0);
  if (c == '+' || c == '-') {
    number.negative = c == '-';
    number.length = 1;
    c = peek(in, 1);
  }
  int base = 10;
  if (c == '0') {
    ++number.length;
    c = peek(in, number.length);
    if (c == 'x' || c == 'X') {
      // The 0 of the prefix is no digit of the number: "0x" alone has none.
      base = 16;
      ++number.length;
    } else {
      base = 8;
      number.digits = 1;
    }
  }
  // The sixteenth character is never looked at: asking for it could wait on a person for nothing.
  while (number.length < MAX_NUMBER_CHARS) {
    c = peek(in, number.length);
    int digit = digit_value(c, base);
    if (digit < 0) {
      number.read_failed = c == READ_FAILED;
      break;
    }
    number.magnitude = number.magnitude * base + digit;
    ++number.digits;
    ++number.length;
  }
  return number;
}

std::int32_t to_int32(std::int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

}  // namespace

void open_input(choice_input& in, input_source source, text_output* tie) {
  in.source = source;
  in.tie = tie;
  in.ended = false;
  in.failed = false;
  in.error = 0;
  in.begin = 0;
  in.end = 0;
}

read_status read_choice(std::int16_t& choice, choice_input& in) {
  if (in.failed) {
    in.failed = false;
    if (!discard_line(in)) return read_status::stream_error;
  }
  int first = skip_space(in);
  if (first == END_OF_INPUT) return read_status::ended;
  if (first == READ_FAILED) return read_status::stream_error;

  scanned_number number = scan_number(in);
  if (number.read_failed) return read_status::stream_error;
  if (number.digits == 0) {
    // Nothing is taken: the sign or the 0x stays in the input for whoever reads next.
    choice = 0;
    in.failed = true;
    return read_status::no_number;
  }
  in.begin += number.length;

  // Held at the 32-bit limits first, then judged against the 16-bit ones, as the reading rules
  // say. One clamp would give the same choice; the two steps are kept on purpose.
  std::int32_t value = to_int32(number.negative ? -number.magnitude : number.magnitude);
  if (value > INT16_MAX || value < INT16_MIN) {
    choice = value > INT16_MAX ? INT16_MAX : INT16_MIN;
    in.failed = true;
    return read_status::out_of_range;
  }
  choice = static_cast<std::int16_t>(value);
  return read_status::ok;
}
