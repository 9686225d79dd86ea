#include "choice_input.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fake_streams.h"

namespace {

using namespace std::string_literals;

// A value no read stores, to tell "stored nothing" apart.
constexpr std::int16_t UNTOUCHED = 4242;

// Each input is handed out whole and in small pieces, so that numbers straddle reads.
const std::size_t PIECES[] = {SIZE_MAX, 1, 2, 3, 7};

struct read_case {
  std::string typed;
  std::int16_t choice;
  read_status status;
  std::string rest;  // what is left in the input afterwards
};

void PrintTo(const read_case& c, std::ostream* os) { *os << testing::PrintToString(c.typed); }

class ReadChoice : public testing::TestWithParam<read_case> {};

TEST_P(ReadChoice, StoresValueAndLeavesRest) {
  const read_case& c = GetParam();
  for (std::size_t piece : PIECES) {
    SCOPED_TRACE(testing::Message() << "piece " << piece);
    fake_source source{.data = c.typed, .piece = piece};
    auto in = make_input(source);
    std::int16_t choice = UNTOUCHED;
    EXPECT_EQ(c.status, read_choice(choice, *in));
    EXPECT_EQ(c.choice, choice);
    EXPECT_EQ(c.rest, rest_of_input(*in, source));
  }
}

constexpr auto OK = read_status::ok;
constexpr auto NONE = read_status::no_number;
constexpr auto RANGE = read_status::out_of_range;
constexpr auto ENDED = read_status::ended;

const read_case NOTATION_CASES[] = {
    {"6\n", 6, OK, "\n"},         {"   \n\n  6\n", 6, OK, "\n"},
    {"+6\n", 6, OK, "\n"},        {"-1\n", -1, OK, "\n"},
    {"06\n", 6, OK, "\n"},        {"010\n", 8, OK, "\n"},
    {"0x6\n", 6, OK, "\n"},       {"0X1f\n", 31, OK, "\n"},
    {"0xAbC\n", 2748, OK, "\n"},  {"0x1a\n", 26, OK, "\n"},
    {"0x1F\n", 31, OK, "\n"},     {"0x1G\n", 1, OK, "G\n"},
    {"0x1`\n", 1, OK, "`\n"},     {"0x1@\n", 1, OK, "@\n"},
    {"6:\n", 6, OK, ":\n"},       {"6/\n", 6, OK, "/\n"},
    {"09\n", 0, OK, "9\n"},       {"08\n", 0, OK, "8\n"},
    {"0x1g\n", 1, OK, "g\n"},     {"6abc\n", 6, OK, "abc\n"},
    {"1 2 6\n", 1, OK, " 2 6\n"}, {"-0\n", 0, OK, "\n"},
    {"6\r\n", 6, OK, "\r\n"},     {"abc\n", 0, NONE, "abc\n"},
    {"0x\n", 0, NONE, "0x\n"},    {"0xg\n", 0, NONE, "0xg\n"},
    {"-0x\n", 0, NONE, "-0x\n"},  {"-\n", 0, NONE, "-\n"},
    {"+\n", 0, NONE, "+\n"},      {"+-6\n", 0, NONE, "+-6\n"},
    {"--1\n", 0, NONE, "--1\n"},  {"- 6\n", 0, NONE, "- 6\n"},
    {"x6\n", 0, NONE, "x6\n"},    {"\0006\n"s, 0, NONE, "\0006\n"s},
};
INSTANTIATE_TEST_SUITE_P(Notation, ReadChoice, testing::ValuesIn(NOTATION_CASES));

const read_case LIMITS_CASES[] = {
    {"32767\n", 32767, OK, "\n"},
    {"32768\n", 32767, RANGE, "\n"},
    {"-32768\n", -32768, OK, "\n"},
    {"-32769\n", -32768, RANGE, "\n"},
    {"0x7fff\n", 32767, OK, "\n"},
    {"0x8000\n", 32767, RANGE, "\n"},
    {"-0x8000\n", -32768, OK, "\n"},
    {"-0x8001\n", -32768, RANGE, "\n"},
    {"077777\n", 32767, OK, "\n"},
    {"0100000\n", 32767, RANGE, "\n"},
    {"-0100000\n", -32768, OK, "\n"},
    {"-0100001\n", -32768, RANGE, "\n"},
    // A number past 32 bits is held at the 32-bit limit, so it stays out of range: wrapped to 32
    // bits, 4294967297 would be 1.
    {"2147483648\n", 32767, RANGE, "\n"},
    {"4294967297\n", 32767, RANGE, "\n"},
    {"-4294967295\n", -32768, RANGE, "\n"},
    {"0xffffffff\n", 32767, RANGE, "\n"},
    {"0x100000001\n", 32767, RANGE, "\n"},
    {"-0x100000001\n", -32768, RANGE, "\n"},
    {"037777777777\n", 32767, RANGE, "\n"},
    {"040000000001\n", 32767, RANGE, "\n"},
    {"999999999999999\n", 32767, RANGE, "\n"},
    {"-99999999999999\n", -32768, RANGE, "\n"},
};
INSTANTIATE_TEST_SUITE_P(Limits, ReadChoice, testing::ValuesIn(LIMITS_CASES));

// Fifteen characters at most, sign and prefix included; the sixteenth stays in the input.
const read_case FIFTEEN_CHARACTERS_CASES[] = {
    {"0000000000000006\n", 0, OK, "6\n"},
    {"000000000000006\n", 6, OK, "\n"},
    {"+00000000000006\n", 6, OK, "\n"},
    {"+000000000000006\n", 0, OK, "6\n"},
    {"-0x000000000001f\n", -1, OK, "f\n"},
    {"0x0000000000001f\n", 1, OK, "f\n"},
    {"0x00000000000001f\n", 0, OK, "1f\n"},
    {"1000000000000000\n", 32767, RANGE, "0\n"},
    {"00000000000000000000006\n", 0, OK, "00000006\n"},
    {"99999999999999999999\n", 32767, RANGE, "99999\n"},
};
INSTANTIATE_TEST_SUITE_P(FifteenCharacters, ReadChoice,
                         testing::ValuesIn(FIFTEEN_CHARACTERS_CASES));

const read_case WHITE_SPACE_CASES[] = {
    {" 6\n", 6, OK, "\n"},
    {"\t6\n", 6, OK, "\n"},
    {"\n6\n", 6, OK, "\n"},
    {"\r6\n", 6, OK, "\n"},
    {"\v6\n", 6, OK, "\n"},
    {"\f6\n", 6, OK, "\n"},
    {" \t\n\r\v\f 6\n", 6, OK, "\n"},
    {"\b6\n", 0, NONE, "\b6\n"},
    {"\x1c"
     "6\n",
     0, NONE,
     "\x1c"
     "6\n"},
    {"6\t7\n", 6, OK, "\t7\n"},
};
INSTANTIATE_TEST_SUITE_P(WhiteSpace, ReadChoice, testing::ValuesIn(WHITE_SPACE_CASES));

// The end of the input at each step of a number.
const read_case END_OF_INPUT_CASES[] = {
    {"", UNTOUCHED, ENDED, ""},
    {" \n\t\r\n", UNTOUCHED, ENDED, ""},
    {"+", 0, NONE, "+"},
    {"-", 0, NONE, "-"},
    {"0", 0, OK, ""},
    {"-0", 0, OK, ""},
    {"0x", 0, NONE, "0x"},
    {"-0x", 0, NONE, "-0x"},
    {"0x1", 1, OK, ""},
    {"07", 7, OK, ""},
    {"12", 12, OK, ""},
    {"-12", -12, OK, ""},
    {"40000", 32767, RANGE, ""},
    {"abc", 0, NONE, "abc"},
};
INSTANTIATE_TEST_SUITE_P(EndOfInput, ReadChoice, testing::ValuesIn(END_OF_INPUT_CASES));

// The bytes of a stream's buffer past its input are never taken for input, whatever they held
// before: here white space and digits, which would be read as a number or skipped on past the end.
TEST(ReadChoiceBuffer, OnlyTheInputIsRead) {
  for (char garbage : {' ', '1'}) {
    for (const std::string typed : {"", "6\n", "  ", "7"}) {
      SCOPED_TRACE(testing::Message() << "over " << testing::PrintToString(garbage) << ", "
                                      << testing::PrintToString(typed));
      fake_source source{.data = typed};
      auto in = std::make_unique_for_overwrite<choice_input>();
      std::memset(in.get(), garbage, sizeof(choice_input));
      open_input(*in, source.source(), nullptr);
      std::int16_t choice = UNTOUCHED;
      read_status status = read_choice(choice, *in);
      if (typed == "6\n" || typed == "7") {
        EXPECT_EQ(read_status::ok, status);
        EXPECT_EQ(typed[0] - '0', choice);
        status = read_choice(choice, *in);
      }
      EXPECT_EQ(read_status::ended, status);
    }
  }
}

// The bytes just outside each range of digits ('/' and ':' around 0 to 9, '@' and 'G' around A to
// F, the backquote and 'g' around a to f) are no digit in any base: each stops the number after a
// digit, and none makes a number after a prefix.
TEST(ReadChoiceBytes, BytesNextToTheDigitsAreNoDigits) {
  struct base_case {
    std::string prefix;  // written before the byte
    std::int16_t choice;
    read_status status;
    std::size_t taken;  // of the prefix
  };
  for (char byte : {'/', ':', '@', 'G', '`', 'g'}) {
    for (const base_case& c : {
             base_case{"7", 7, read_status::ok, 1},
             base_case{"07", 7, read_status::ok, 2},
             base_case{"0x7", 7, read_status::ok, 3},
             base_case{"0x", 0, read_status::no_number, 0},
         }) {
      std::string typed = c.prefix + byte + "1\n";
      SCOPED_TRACE(testing::PrintToString(typed));
      fake_source source{.data = typed};
      auto in = make_input(source);
      std::int16_t choice = UNTOUCHED;
      EXPECT_EQ(c.status, read_choice(choice, *in));
      EXPECT_EQ(c.choice, choice);
      EXPECT_EQ(typed.substr(c.taken), rest_of_input(*in, source));
    }
  }
}

TEST(ReadChoiceBytes, HighBytesAreNeitherSpaceNorDigits) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    std::string b(1, static_cast<char>(byte));
    SCOPED_TRACE(byte);
    fake_source before{.data = b + "6\n"};
    auto in = make_input(before);
    std::int16_t choice = UNTOUCHED;
    EXPECT_EQ(read_status::no_number, read_choice(choice, *in));
    EXPECT_EQ(0, choice);
    EXPECT_EQ(b + "6\n", rest_of_input(*in, before));

    fake_source after{.data = "6" + b + "\n"};
    in = make_input(after);
    EXPECT_EQ(read_status::ok, read_choice(choice, *in));
    EXPECT_EQ(6, choice);
    EXPECT_EQ(b + "\n", rest_of_input(*in, after));
  }
}

// A stream with a buffer's worth of line ends in the memory just before it: bytes that a faulty
// move took from before its buffer, instead of from the number's place in it, would be line ends,
// and would end the number's line early.
struct stream_after_line_ends {
  char line_ends[INPUT_BUFFER_SIZE];
  choice_input in;
};

std::unique_ptr<stream_after_line_ends> make_input_after_line_ends(fake_source& source) {
  auto fixture = std::make_unique_for_overwrite<stream_after_line_ends>();
  std::memset(fixture->line_ends, '\n', sizeof fixture->line_ends);
  std::memset(&fixture->in, 0xA5, sizeof fixture->in);
  open_input(fixture->in, source.source(), nullptr);
  return fixture;
}

// A number that crosses the end of the buffer is moved to its front and read whole, and the
// input after it, more than a buffer of it, is read on into the room left behind it.
TEST(ReadChoiceBuffer, NumberAcrossBufferEnd) {
  std::string after;
  for (std::size_t i = 0; i < INPUT_BUFFER_SIZE; ++i) after += "1\n";
  after += "6\n";
  struct crossing_case {
    std::string line;        // the number and the rest of its line
    std::size_t before_end;  // of the number's bytes, how many stand before the buffer's end
    std::int16_t choice;
    read_status status;
  };
  std::vector<crossing_case> cases;
  for (std::size_t n = 1; n <= 15; ++n) cases.push_back({"-0x00000000001f\n", n, -31, OK});
  for (std::size_t n = 1; n <= 3; ++n) cases.push_back({"-0x zz\n", n, 0, NONE});
  cases.push_back({"+ zz\n", 1, 0, NONE});
  for (const crossing_case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << testing::PrintToString(c.line) << ", " << c.before_end << " before the end");
    // Line ends before it, so that bytes left behind by a missing move would end its line early.
    fake_source source{.data =
                           std::string(INPUT_BUFFER_SIZE - c.before_end, '\n') + c.line + after};
    auto fixture = make_input_after_line_ends(source);
    choice_input* in = &fixture->in;
    std::int16_t choice = UNTOUCHED;
    EXPECT_EQ(c.status, read_choice(choice, *in));
    EXPECT_EQ(c.choice, choice);
    // After a failure the rest of the number's line is dropped; the lines after it are all read.
    std::size_t ones = 0;
    while (ones <= INPUT_BUFFER_SIZE && read_choice(choice, *in) == read_status::ok &&
           choice == 1) {
      ++ones;
    }
    EXPECT_EQ(INPUT_BUFFER_SIZE, ones);
    EXPECT_EQ(6, choice);
    EXPECT_EQ(read_status::ended, read_choice(choice, *in));
    EXPECT_LE(source.furthest, in->buffer + INPUT_BUFFER_SIZE) << "a read overran the buffer";
  }
}

struct sequence_case {
  std::string typed;
  std::vector<std::int16_t> choices;  // stored by each read in turn
  std::vector<read_status> statuses;
};

void PrintTo(const sequence_case& c, std::ostream* os) { *os << testing::PrintToString(c.typed); }

class ReadChoiceSequence : public testing::TestWithParam<sequence_case> {};

// After a failed read the next one discards the rest of the failed line; after the end of the
// input every read reports the end without asking the source again.
TEST_P(ReadChoiceSequence, ReadsInTurn) {
  const sequence_case& c = GetParam();
  for (std::size_t piece : PIECES) {
    SCOPED_TRACE(testing::Message() << "piece " << piece);
    fake_source source{.data = c.typed, .piece = piece};
    auto in = make_input(source);
    std::int16_t choice = UNTOUCHED;
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "read " << i);
      EXPECT_EQ(c.statuses[i], read_choice(choice, *in));
      EXPECT_EQ(c.choices[i], choice);
    }
    // Once the end is seen, the source is not asked again. Every read but a failed one takes
    // input, so the end comes within two reads a byte; a reader that never reaches it fails here.
    read_status status = read_status::ok;
    for (std::size_t i = 0; i < 2 * c.typed.size() + 2 && status != read_status::ended; ++i) {
      status = read_choice(choice, *in);
    }
    ASSERT_EQ(read_status::ended, status);
    int reads = source.reads;
    EXPECT_EQ(read_status::ended, read_choice(choice, *in));
    EXPECT_EQ(reads, source.reads);
  }
}

const sequence_case AFTER_FAILURE_CASES[] = {
    {"1 2 6\n", {1, 2, 6, 6}, {OK, OK, OK, ENDED}},
    {"7 6\n", {7, 6}, {OK, OK}},
    {"09\n", {0, 9}, {OK, OK}},
    {"abc 6\n7\n", {0, 7}, {NONE, OK}},
    {"abc 6\n", {0, 0}, {NONE, ENDED}},
    {"abc", {0, 0}, {NONE, ENDED}},
    {"-\n\n6\n", {0, 6}, {NONE, OK}},
    {"0x 5\n 3", {0, 3}, {NONE, OK}},
    {"40000 1\n2\n", {32767, 2}, {RANGE, OK}},
    {"99999999999999999999\n6\n", {32767, 6}, {RANGE, OK}},
    {"abc\r\n6\r\n", {0, 6}, {NONE, OK}},
    {"3", {3, 3}, {OK, ENDED}},
    // The line after a failed one is read whole, however many choices it holds.
    {"abc\n1 2\n", {0, 1, 2, 2}, {NONE, OK, OK, ENDED}},
};
INSTANTIATE_TEST_SUITE_P(AfterFailure, ReadChoiceSequence, testing::ValuesIn(AFTER_FAILURE_CASES));

TEST(ReadChoiceErrors, SourceFailureIsReportedAndKept) {
  // The source fails where a read would otherwise end: before a number, within one, and while
  // discarding a failed line.
  for (const std::string typed : {"", "  ", "12", "-", "0", "0x"}) {
    SCOPED_TRACE(testing::PrintToString(typed));
    fake_source source{.data = typed, .error = EIO};
    auto in = make_input(source);
    std::int16_t choice = UNTOUCHED;
    EXPECT_EQ(read_status::read_error, read_choice(choice, *in));
    EXPECT_EQ(UNTOUCHED, choice);
    EXPECT_EQ(EIO, in->error);
    int reads = source.reads;
    EXPECT_EQ(read_status::read_error, read_choice(choice, *in));
    EXPECT_EQ(reads, source.reads);
  }

  fake_source source{.data = "abc", .error = EIO};
  auto in = make_input(source);
  std::int16_t choice = UNTOUCHED;
  EXPECT_EQ(read_status::no_number, read_choice(choice, *in));
  EXPECT_EQ(read_status::read_error, read_choice(choice, *in));
  EXPECT_EQ(EIO, in->error);
}

// A source that fails says why; one that breaks its contract (fails without a reason, or claims
// more bytes than it had room for) is an I/O error, and nothing it claims is read.
TEST(ReadChoiceErrors, ReasonIsTheSourcesOrEio) {
  struct broken_case {
    std::ptrdiff_t result;
    int error;
    int reported;
  };
  for (const broken_case& c :
       {broken_case{-1, ENXIO, ENXIO}, broken_case{-1, EISDIR, EISDIR}, broken_case{-1, 0, EIO},
        broken_case{static_cast<std::ptrdiff_t>(INPUT_BUFFER_SIZE) + 1, 0, EIO},
        broken_case{PTRDIFF_MAX, 0, EIO}}) {
    SCOPED_TRACE(testing::Message() << c.result << ", errno " << c.error);
    fake_source source{.data = "6\n", .error = c.error, .result = c.result};
    auto in = make_input(source);
    std::int16_t choice = UNTOUCHED;
    EXPECT_EQ(read_status::read_error, read_choice(choice, *in));
    EXPECT_EQ(UNTOUCHED, choice);
    EXPECT_EQ(c.reported, in->error);
    EXPECT_EQ(0U, in->end);
  }
}

TEST(ReadChoiceTie, FlushedBeforeEveryWaitAndOnlyThen) {
  fake_sink sink;
  auto out = make_output(sink);
  fake_source source{.data = "1 2\n3\n", .piece = 4};
  std::vector<std::string> seen_at_read;
  source.on_read = [&] { seen_at_read.push_back(sink.written); };
  auto in = make_input(source, out.get());

  std::int16_t choice = 0;
  ASSERT_TRUE(write_text(*out, "a"));
  EXPECT_EQ(read_status::ok, read_choice(choice, *in));  // waits: "1 2\n" arrives
  ASSERT_TRUE(write_text(*out, "b"));
  EXPECT_EQ(read_status::ok, read_choice(choice, *in));  // 2 is at hand: no flush
  ASSERT_TRUE(write_text(*out, "c"));
  EXPECT_EQ(read_status::ok, read_choice(choice, *in));  // waits: "3\n" arrives
  EXPECT_EQ(3, choice);
  EXPECT_EQ((std::vector<std::string>{"a", "abc"}), seen_at_read);
}

TEST(ReadChoiceTie, FailedFlushStopsTheRead) {
  fake_sink sink{.fail_after = 0, .error = EPIPE};
  auto out = make_output(sink);
  fake_source source{.data = "6\n"};
  auto in = make_input(source, out.get());
  ASSERT_TRUE(write_text(*out, "prompt"));
  std::int16_t choice = UNTOUCHED;
  EXPECT_EQ(read_status::tie_error, read_choice(choice, *in));
  EXPECT_EQ(UNTOUCHED, choice);
  EXPECT_EQ(EPIPE, out->error);
  EXPECT_EQ(0, in->error);
  EXPECT_EQ(0, source.reads);
}

}  // namespace
