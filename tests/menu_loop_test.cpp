#include "menu_loop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dialogue_texts.h"
#include "fake_streams.h"

namespace {

using namespace std::string_literals;

// The transcript that `shape` stands for: M a menu, I the invalid-choice message, N a line end.
std::string transcript(const std::string& shape) {
  std::string text;
  for (char part : shape) {
    text += part == 'M' ? MENU : part == 'I' ? INVALID : "\n";
  }
  return text;
}

struct dialogue_case {
  std::string typed;
  std::string shape;  // of the transcript, as `transcript` reads it
  menu_outcome outcome;
};

void PrintTo(const dialogue_case& c, std::ostream* os) { *os << testing::PrintToString(c.typed); }

class Dialogue : public testing::TestWithParam<dialogue_case> {};

TEST_P(Dialogue, WritesExactTranscript) {
  const dialogue_case& c = GetParam();
  for (std::size_t piece : {SIZE_MAX, std::size_t{1}, std::size_t{3}}) {
    for (bool interactive : {false, true}) {
      SCOPED_TRACE(testing::Message() << "piece " << piece << ", interactive " << interactive);
      fake_sink sink;
      auto out = make_output(sink, interactive);
      fake_source source{.data = c.typed, .piece = piece};
      auto in = make_input(source, out.get());
      EXPECT_EQ(c.outcome, run_dialogue(*in, *out));
      EXPECT_EQ(transcript(c.shape), sink.written);
    }
  }
}

constexpr auto QUIT = menu_outcome::quit;
constexpr auto ENDED = menu_outcome::input_ended;

const dialogue_case CHOICES_CASES[] = {
    {"6\n", "M", QUIT},
    {"6", "M", QUIT},
    {"0\n6\n", "MIM", QUIT},
    {"7\n6\n", "MIM", QUIT},
    {"-1\n6\n", "MIM", QUIT},
    {"3\n6\n", "MM", QUIT},
    {"1 2 6\n", "MMM", QUIT},
    {"7 6\n", "MIM", QUIT},
    {"1\n2\n3\n4\n5\n6\n", "MMMMMM", QUIT},
    {"06\n", "M", QUIT},
    {"0x6\n", "M", QUIT},
    {"010\n6\n", "MIM", QUIT},
    {"09\n6\n", "MIMIM", QUIT},
    {"32768\n6\n", "MIM", QUIT},
    {"99999999999999999999\n6\n", "MIM", QUIT},
    {"-40000\n6\n", "MIM", QUIT},
    {"6\n7\nabc\n", "M", QUIT},
    {"\r\n6\r\n", "M", QUIT},
};
INSTANTIATE_TEST_SUITE_P(Choices, Dialogue, testing::ValuesIn(CHOICES_CASES));

// Text that is no number gets the message once; its line is then dropped.
const dialogue_case RECOVERY_CASES[] = {
    {"abc 6\n6\n", "MIM", QUIT},    {"abc\n6\n", "MIM", QUIT},          {"-\n6\n", "MIM", QUIT},
    {"0x\n9\n6\n", "MIMIM", QUIT},  {"40000 6\n6\n", "MIM", QUIT},      {"\0\0\n6\n"s, "MIM", QUIT},
    {"\xff\xfe\n6\n", "MIM", QUIT}, {"abc\n7 8\n6\n", "MIMIMIM", QUIT},
};
INSTANTIATE_TEST_SUITE_P(Recovery, Dialogue, testing::ValuesIn(RECOVERY_CASES));

// The end of the input where a choice is due finishes the prompt's line and ends the dialogue; a
// number just before it still counts.
const dialogue_case END_OF_INPUT_CASES[] = {
    {"", "MN", ENDED},          {"\n\n \t\n", "MN", ENDED}, {"7", "MIMN", ENDED},
    {"8\n", "MIMN", ENDED},     {"0x8", "MIMN", ENDED},     {"abc", "MIMN", ENDED},
    {"abc 6\n", "MIMN", ENDED}, {"-", "MIMN", ENDED},       {"7 8\n", "MIMIMN", ENDED},
};
INSTANTIATE_TEST_SUITE_P(EndOfInput, Dialogue, testing::ValuesIn(END_OF_INPUT_CASES));

TEST(DialogueLongLine, RunsThroughALineOfAnyLength) {
  fake_sink sink;
  auto out = make_output(sink);
  fake_source source{.data = std::string(8 * INPUT_BUFFER_SIZE + 5, 'x') + "\n6\n"};
  auto in = make_input(source, out.get());
  EXPECT_EQ(menu_outcome::quit, run_dialogue(*in, *out));
  EXPECT_EQ(transcript("MIM"), sink.written);
}

// Output that is not a terminal goes out only when a read has to wait, when the buffer is full,
// and at the end: everything written is out before each wait.
TEST(DialogueFlushing, BufferedUntilAReadWaits) {
  fake_sink sink;
  auto out = make_output(sink);
  fake_source source{.data = "7\n8\n6\n", .piece = 2};
  std::vector<std::string> seen_at_read;
  source.on_read = [&] { seen_at_read.push_back(sink.written); };
  auto in = make_input(source, out.get());

  EXPECT_EQ(menu_outcome::quit, run_dialogue(*in, *out));
  EXPECT_EQ(transcript("MIMIM"), sink.written);
  EXPECT_EQ((std::vector<std::string>{transcript("M"), transcript("MIM"), transcript("MIMIM")}),
            seen_at_read);
  std::size_t again = INVALID.size() + MENU.size();
  EXPECT_EQ((std::vector<std::size_t>{MENU.size(), again, again}), sink.writes);
}

TEST(DialogueFlushing, NoWriteWhileInputIsAtHand) {
  fake_sink sink;
  auto out = make_output(sink);
  std::string typed;
  for (int i = 0; i < 2000; ++i) typed += "7\n";
  fake_source source{.data = typed + "6\n"};
  auto in = make_input(source, out.get());

  EXPECT_EQ(menu_outcome::quit, run_dialogue(*in, *out));
  EXPECT_EQ(2001 * MENU.size() + 2000 * INVALID.size(), sink.written.size());
  // The first menu goes out before the one read; after it, only full buffers and the end.
  ASSERT_GE(sink.writes.size(), 2U);
  EXPECT_EQ(MENU.size(), sink.writes[0]);
  for (std::size_t i = 1; i + 1 < sink.writes.size(); ++i) {
    EXPECT_GT(sink.writes[i], OUTPUT_BUFFER_SIZE - MENU.size());
  }
}

TEST(DialogueFlushing, TerminalGetsEachTextAtOnce) {
  fake_sink sink;
  auto out = make_output(sink, true);
  fake_source source{.data = "7\n6\n"};
  auto in = make_input(source, out.get());

  EXPECT_EQ(menu_outcome::quit, run_dialogue(*in, *out));
  std::vector<std::size_t> expected;
  for (const std::string& line : MENU_LINES) expected.push_back(line.size());
  expected.push_back(INVALID.size());
  for (const std::string& line : MENU_LINES) expected.push_back(line.size());
  EXPECT_EQ(expected, sink.writes);
}

TEST(DialogueErrors, WriteFailureStopsAtOnce) {
  for (bool interactive : {false, true}) {
    SCOPED_TRACE(interactive);
    fake_sink sink{.fail_after = 0, .error = ENOSPC};
    auto out = make_output(sink, interactive);
    fake_source source{.data = "6\n"};
    auto in = make_input(source, out.get());
    EXPECT_EQ(menu_outcome::write_error, run_dialogue(*in, *out));
    EXPECT_EQ(ENOSPC, out->error);
    EXPECT_EQ(0, source.reads);
  }
}

TEST(DialogueErrors, WriteFailureAnywhereIsReported) {
  // Fails in the first menu, at the end of the input's line end, on the invalid-choice message,
  // at the final flush, and while the output buffer is full.
  std::string many_sevens;
  for (int i = 0; i < 1000; ++i) many_sevens += "7\n";
  struct failure_case {
    std::string typed;
    std::size_t fail_after;
  };
  for (const failure_case& c :
       {failure_case{"6\n", 10}, failure_case{"", MENU.size()}, failure_case{"7\n6\n", MENU.size()},
        failure_case{"7\n6\n", MENU.size() + INVALID.size()},
        failure_case{many_sevens + "6\n", 2 * OUTPUT_BUFFER_SIZE}}) {
    for (bool interactive : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.fail_after << ", interactive " << interactive);
      fake_sink sink{.fail_after = c.fail_after, .error = EIO};
      auto out = make_output(sink, interactive);
      fake_source source{.data = c.typed};
      auto in = make_input(source, out.get());
      EXPECT_EQ(menu_outcome::write_error, run_dialogue(*in, *out));
      EXPECT_EQ(EIO, out->error);
      EXPECT_EQ(c.fail_after, sink.written.size());
    }
  }
}

TEST(DialogueErrors, PartialWritesLoseNothing) {
  fake_sink sink{.piece = 7};
  auto out = make_output(sink);
  fake_source source{.data = "7\n8\n6\n"};
  auto in = make_input(source, out.get());
  EXPECT_EQ(menu_outcome::quit, run_dialogue(*in, *out));
  EXPECT_EQ(transcript("MIMIM"), sink.written);
}

// A sink that fails says why. One that breaks its contract is an I/O error: taking nothing (which
// would spin), claiming more than it was given (which would wrap the count), or failing without a
// reason (which would leave none to report).
TEST(DialogueErrors, BrokenSinkIsAnIoError) {
  struct broken_case {
    std::ptrdiff_t result;
    int error;
    int reported;
  };
  for (const broken_case& c :
       {broken_case{-1, EPIPE, EPIPE}, broken_case{0, 0, EIO}, broken_case{-1, 0, EIO},
        broken_case{static_cast<std::ptrdiff_t>(MENU.size()) + 1, 0, EIO},
        broken_case{PTRDIFF_MAX, 0, EIO}}) {
    for (bool interactive : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << c.result << ", errno " << c.error << ", interactive " << interactive);
      fake_sink sink{.error = c.error, .result = c.result};
      auto out = make_output(sink, interactive);
      fake_source source{.data = "7\n6\n"};
      auto in = make_input(source, out.get());
      EXPECT_EQ(menu_outcome::write_error, run_dialogue(*in, *out));
      EXPECT_EQ(c.reported, out->error);
      EXPECT_EQ(0, source.reads);
    }
  }
}

TEST(DialogueErrors, ReadFailureIsReportedAfterTheOutputIsOut) {
  for (const std::string typed : {"", "7\n", "12"}) {
    SCOPED_TRACE(testing::PrintToString(typed));
    fake_sink sink;
    auto out = make_output(sink);
    fake_source source{.data = typed, .error = EIO};
    auto in = make_input(source, out.get());
    EXPECT_EQ(menu_outcome::read_error, run_dialogue(*in, *out));
    EXPECT_EQ(EIO, in->error);
    EXPECT_EQ(0, out->error);
    EXPECT_EQ(typed == "7\n" ? transcript("MIM") : transcript("M"), sink.written);
  }
}

}  // namespace
