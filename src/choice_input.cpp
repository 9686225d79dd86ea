#include "choice_input.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// What a look at the input gives instead of a byte: the input ended there, or reading it failed.
constexpr int END_OF_INPUT = -1;
constexpr int READ_FAILED = -2;

// The byte after the last one buffered.
constexpr char SENTINEL = '\0';

int byte_at(const char* p) { return static_cast<unsigned char>(*p); }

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
  // Whatever comes of the read, the bytes past the end are no input.
  in.buffer[in.end] = SENTINEL;
  // The source may now wait for a person to type: whatever was written must be on the screen.
  if (in.tie != nullptr && !flush_output(*in.tie)) return false;
  std::size_t room = INPUT_BUFFER_SIZE - in.end;
  error_number reported = 0;
  std::ptrdiff_t count = in.source.read(in.source.context, in.buffer + in.end, room, reported);
  if (count == 0) {
    in.ended = true;
    return false;
  }
  in.error = transfer_error(count, room, reported);
  if (in.error != 0) return false;
  in.end += static_cast<std::size_t>(count);
  in.buffer[in.end] = SENTINEL;
  return true;
}

// Reads until the buffer holds the byte `offset` places past the first unread one; returns it,
// or END_OF_INPUT or READ_FAILED.
int fill_to(choice_input& in, std::size_t offset) {
  while (in.begin + offset >= in.end) {
    if (!fill(in)) return in.ended ? END_OF_INPUT : READ_FAILED;
  }
  return byte_at(in.buffer + in.begin + offset);
}

// The byte `offset` places past the first unread one, read in if need be; it stays unread.
inline int peek(choice_input& in, std::size_t offset) {
  if (in.begin + offset < in.end) [[likely]] {
    return byte_at(in.buffer + in.begin + offset);
  }
  return fill_to(in, offset);
}

// The classes of bytes that a number is read by, beside the digits' values 0 to 15: what no base
// has as a digit; white space (blank, tab, line feed, vertical tab, form feed and carriage
// return); the two signs; and the x of a hexadecimal number's prefix, either case.
constexpr std::uint8_t NO_DIGIT = 16;
constexpr std::uint8_t SPACE = 17;
constexpr std::uint8_t PLUS = 18;
constexpr std::uint8_t MINUS = 19;
constexpr std::uint8_t HEX_MARK = 20;

// For every byte: its value as a digit of base 16 or less (0 to 9, a to f, A to F), or its class.
// The sentinel is NO_DIGIT.
constexpr std::array<std::uint8_t, 256> BYTE_CLASSES = [] {
  std::array<std::uint8_t, 256> classes{};
  for (std::uint8_t& value : classes) value = NO_DIGIT;
  for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) classes[static_cast<unsigned char>(c)] = SPACE;
  for (std::size_t d = 0; d < 10; ++d) classes['0' + d] = static_cast<std::uint8_t>(d);
  for (std::size_t d = 0; d < 6; ++d) {
    classes['a' + d] = static_cast<std::uint8_t>(10 + d);
    classes['A' + d] = static_cast<std::uint8_t>(10 + d);
  }
  classes['+'] = PLUS;
  classes['-'] = MINUS;
  classes['x'] = HEX_MARK;
  classes['X'] = HEX_MARK;
  return classes;
}();

// The class of the byte at `p`.
int class_at(const char* p) { return BYTE_CLASSES[static_cast<std::size_t>(byte_at(p))]; }

bool is_space(int c) { return c == SPACE; }

// The value of `c` (a class, or what a look gives instead) as a digit in `base`, or -1 if it is
// none.
int digit_value(int c, int base) { return c >= 0 && c < base ? c : -1; }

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

// Takes white space. Returns the class of the first byte after it, or END_OF_INPUT or
// READ_FAILED.
int skip_space(choice_input& in) {
  for (;;) {
    const char* p = in.buffer + in.begin;
    while (is_space(class_at(p))) ++p;  // the sentinel stops it
    in.begin = static_cast<std::size_t>(p - in.buffer);
    if (in.begin < in.end) return class_at(p);
    if (!fill(in)) return in.ended ? END_OF_INPUT : READ_FAILED;
  }
}

// A look at the classes of the bytes already in the buffer; past them, at the sentinel.
struct buffered_bytes {
  const char* first;

  int operator()(std::size_t offset) const { return class_at(first + offset); }
};

// A look that reads the input in as far as it needs: a byte's class, or END_OF_INPUT or
// READ_FAILED.
struct input_bytes {
  choice_input& in;

  int operator()(std::size_t offset) const {
    int c = peek(in, offset);
    return c < 0 ? c : BYTE_CLASSES[static_cast<unsigned char>(c)];
  }
};

struct scanned_number {
  std::size_t length;        // characters, sign and prefix included
  std::size_t digits_begin;  // where the digits of the number begin: it has none if at `length`
  std::int64_t value;        // of at most 13 hexadecimal digits, far from the 64-bit limits
  bool read_failed;
};

// Takes the digits of `BASE` that follow the characters already in `number`, up to
// MAX_NUMBER_CHARS characters in all, into its value, with the sign `SIGN` (+1 or -1): signed at
// every step, the value is ready to be judged when the digits end. The last character
// looked at is the one at `length`, unless `length` reaches MAX_NUMBER_CHARS: the sixteenth
// character is never looked at, since asking for it could wait on a person for nothing.
template <int BASE, int SIGN, typename Look>
void scan_digits(scanned_number& number, Look look) {
  while (number.length < MAX_NUMBER_CHARS) {
    int c = look(number.length);
    int digit = digit_value(c, BASE);
    if (digit < 0) {
      number.read_failed = c == READ_FAILED;
      return;
    }
    number.value = number.value * BASE + std::int64_t{SIGN} * digit;
    ++number.length;
  }
}

// `scan_digits` of the base `base`.
template <int SIGN, typename Look>
void scan_digits_in(int base, scanned_number& number, Look look) {
  if (base == 16) {
    scan_digits<16, SIGN>(number, look);
  } else if (base == 8) {
    scan_digits<8, SIGN>(number, look);
  } else {
    scan_digits<10, SIGN>(number, look);
  }
}

// Looks at the characters of one number, through `look` (which gives their classes), without
// taking them from the input.
template <typename Look>
scanned_number scan_number(Look look) {
  scanned_number number{};
  int c = look(0);
  if (digit_value(c, 10) > 0) {
    // The common case first: a decimal number with no sign, which a digit 1 to 9 begins.
    scan_digits<10, 1>(number, look);
    return number;
  }
  bool negative = c == MINUS;
  if (c == PLUS || c == MINUS) {
    number.length = 1;
    c = look(1);
  }
  number.digits_begin = number.length;
  int base = 10;
  if (c == 0) {
    // The 0 is a digit of an octal number, or with its x the prefix of a hexadecimal one, whose
    // digits begin after it: "0x" alone has none.
    ++number.length;
    c = look(number.length);
    base = 8;
    if (c == HEX_MARK) {
      ++number.length;
      number.digits_begin = number.length;
      base = 16;
    }
  }
  if (negative) {
    scan_digits_in<-1>(base, number, look);
  } else {
    scan_digits_in<1>(base, number, look);
  }
  return number;
}

// Takes the scanned number, which begins `first` bytes into the buffer, from the input and stores
// it in `choice`, or the limit it passes. The white space before it is taken either way.
read_status take_number(std::int16_t& choice, choice_input& in, std::size_t first,
                        const scanned_number& number) {
  if (number.length == number.digits_begin) {
    // Nothing else is taken: the sign or the 0x stays in the input for whoever reads next.
    in.begin = first;
    choice = 0;
    in.failed = true;
    return read_status::no_number;
  }
  in.begin = first + number.length;

  // A choice is a 16-bit number read through a 32-bit conversion: a number past the 32-bit
  // limits is held at the nearer one, then judged against the 16-bit ones. Past either, it is the
  // nearer 16-bit limit that is stored, so the 16-bit limits alone decide.
  if (number.value > INT16_MAX || number.value < INT16_MIN) {
    choice = number.value > 0 ? INT16_MAX : INT16_MIN;
    in.failed = true;
    return read_status::out_of_range;
  }
  choice = static_cast<std::int16_t>(number.value);
  return read_status::ok;
}

// What a failed look at the input says of the stream that failed.
read_status failure(const choice_input& in) {
  return in.error != 0 ? read_status::read_error : read_status::tie_error;
}

// The rarer ways of a read, out of the common one's way: kept out of line, so that the common
// one, a number that stands whole in the buffer, needs few registers.

// Reads one choice when more input is needed before a number starts, or after a failed read.
[[gnu::noinline]] read_status read_choice_slowly(std::int16_t& choice, choice_input& in) {
  if (in.failed) {
    in.failed = false;
    if (!discard_line(in)) return failure(in);
  }
  int first = skip_space(in);
  if (first == END_OF_INPUT) return read_status::ended;
  if (first == READ_FAILED) return failure(in);
  scanned_number number = scan_number(input_bytes{in});
  if (number.read_failed) return failure(in);
  return take_number(choice, in, in.begin, number);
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
  in.buffer[0] = SENTINEL;
}

read_status read_choice(std::int16_t& choice, choice_input& in) {
  if (in.failed) return read_choice_slowly(choice, in);
  // Most numbers stand whole in the buffer, after white space that is there too: looked at there,
  // with no check for its end at every byte. The sentinel stops both the white space and the
  // number (it is neither). If it is what stopped the number, or there was none before it, more
  // input may belong to it: the read is made again, reading on as far as it needs. So is a number
  // of MAX_NUMBER_CHARS characters that ends just at the sentinel, which needs no more input; it
  // comes out the same, and one comparison serves both. Nothing has been taken yet.
  const char* p = in.buffer + in.begin;
  while (is_space(class_at(p))) ++p;
  scanned_number number = scan_number(buffered_bytes{p});
  auto first = static_cast<std::size_t>(p - in.buffer);
  if (first + number.length == in.end) return read_choice_slowly(choice, in);
  return take_number(choice, in, first, number);
}
