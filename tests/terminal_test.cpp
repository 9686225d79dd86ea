// Runs the built program on a pseudo-terminal, as a person at a terminal would: nothing is typed
// before the prompt is on the screen.
#include <poll.h>

#include <gtest/gtest.h>

#include <string>

#include "dialogue_texts.h"
#include "program_under_test.h"

namespace {

// The screen as the terminal shows it, with its "\r\n" line ends read as "\n".
std::string as_lines(std::string screen) {
  for (std::size_t at = screen.find("\r\n"); at != std::string::npos;
       at = screen.find("\r\n", at)) {
    screen.erase(at, 1);
  }
  return screen;
}

// How far a screen is read: until it shows what is expected, or on to its end, the program having
// ended.
enum class reading { until_shown, to_the_end };

// Whether what is typed shows on the screen: a terminal echoes it, a pipe does not.
enum class typed { echoed, not_echoed };

// The writes of a menu on a terminal: one for each of its texts.
const long MENU_WRITES = static_cast<long>(MENU_LINES.size());

// What a program has shown: the bytes read from `fd` (a terminal's controlling end, or a pipe),
// written by `program`.
struct screen {
  int fd;
  pid_t program;
  std::string bytes;
  // How much of the screen, read as lines, stood before the program last took what was typed
  // (the echo of that included): what follows is the program's answer to it.
  std::size_t before_answer = 0;

  // Reads until the screen is `expected` (and, to its end, closes). Fails as soon as the screen
  // can no longer become that, once the program waits for input with the screen short of it, and
  // if it has not come by the time limit.
  testing::AssertionResult read_until(const std::string& expected,
                                      reading how = reading::until_shown);

  // Types `text` where the program reads it, at `input`.
  testing::AssertionResult type(int input, const std::string& text, typed echo) {
    before_answer = as_lines(bytes).size() + (echo == typed::echoed ? text.size() : 0);
    return write_all(input, text);
  }
};

testing::AssertionResult screen::read_until(const std::string& expected, reading how) {
  bool open = true;
  bool to_the_end = how == reading::to_the_end;
  return watch(
      [&](int wait_ms) -> verdict {
        std::string seen = as_lines(bytes);
        if (seen == expected && (!to_the_end || !open)) return testing::AssertionSuccess();
        // A carriage return at the end may be the first half of a line end.
        if (seen.ends_with('\r')) seen.pop_back();
        if (!can_become(seen, expected)) return departs(seen, expected);
        if (!open) return departs(seen, expected) << " (the screen closed)";
        pollfd ready = {.fd = fd, .events = POLLIN, .revents = 0};
        if (poll(&ready, 1, wait_ms) > 0) {
          open = take_held(fd, bytes);
          return std::nullopt;
        }
        // Waiting for input after it has answered what was typed, the program will show no more
        // until it is given some; what it showed before is all delivered once the screen is taken.
        if (seen.size() <= before_answer || !waits_for_input(program)) return std::nullopt;
        open = take_held(fd, bytes);
        seen = as_lines(bytes);
        if (seen == expected && !to_the_end) return testing::AssertionSuccess();
        return departs(seen, expected) << " (the program waits for input)";
      },
      [&] { return departs(as_lines(bytes), expected) << " (timed out)"; });
}

// Each test needs a pseudo-terminal, and is skipped, saying why, where none can be opened.
class Terminal : public testing::Test {
 protected:
  void SetUp() override {
    std::string why = no_terminal();
    if (!why.empty()) GTEST_SKIP() << "no pseudo-terminal can be opened here: " << why;
  }
};

TEST_F(Terminal, PromptIsOnScreenBeforeTyping) {
  child_process child;
  start(child, {.in = input_kind::terminal, .out = output_kind::terminal});
  pid_t pid = child.program.pid();
  int terminal = child.terminal.get();

  // Each text is its own write, so it is on the screen at once: the menu's, then the message.
  // A tool that runs the program makes writes of its own.
  screen shown{.fd = terminal, .program = pid, .bytes = {}};
  ASSERT_TRUE(shown.read_until(MENU));
  if (!under_a_tool()) {
    EXPECT_EQ(MENU_WRITES, writes_so_far(pid));
  }
  ASSERT_TRUE(shown.type(terminal, "7\n", typed::echoed));
  ASSERT_TRUE(shown.read_until(MENU + "7\n" + INVALID + MENU));
  if (!under_a_tool()) {
    EXPECT_EQ(MENU_WRITES + 1 + MENU_WRITES, writes_so_far(pid));
  }
  ASSERT_TRUE(shown.type(terminal, "6\n", typed::echoed));
  ASSERT_TRUE(shown.read_until(MENU + "7\n" + INVALID + MENU + "6\n", reading::to_the_end));

  finished_run run;
  finish(child, run);
  EXPECT_EQ(0, run.exit_status);
}

// Whether standard output, not standard input, is the terminal decides how the menu is written:
// text by text to a terminal, in one piece to a pipe, whatever standard input is.
TEST_F(Terminal, OutputAloneDecides) {
  if (under_a_tool()) GTEST_SKIP() << "the tool makes writes of its own";
  struct streams_case {
    const char* name;
    start_options options;
    long menu_writes;
  };
  for (const streams_case& c : {
           streams_case{"output a terminal, input a pipe",
                        {.in = input_kind::pipe, .out = output_kind::terminal},
                        MENU_WRITES},
           streams_case{"input a terminal, output a pipe",
                        {.in = input_kind::terminal, .out = output_kind::pipe},
                        1},
       }) {
    SCOPED_TRACE(c.name);
    child_process child;
    start(child, c.options);
    pid_t pid = child.program.pid();
    bool output_is_terminal = c.options.out == output_kind::terminal;
    // Where the program writes, and where it reads its answer.
    int screen_end = output_is_terminal ? child.terminal.get() : child.output.get();
    int answer_end = output_is_terminal ? child.input.get() : child.terminal.get();

    screen shown{.fd = screen_end, .program = pid, .bytes = {}};
    ASSERT_TRUE(shown.read_until(MENU));
    EXPECT_EQ(c.menu_writes, writes_so_far(pid));
    // The answer is not echoed where the program writes: nothing more comes before the end.
    ASSERT_TRUE(shown.type(answer_end, "6\n", typed::not_echoed));
    ASSERT_TRUE(shown.read_until(MENU, reading::to_the_end));
    finished_run run;
    finish(child, run);
    EXPECT_EQ(0, run.exit_status);
  }
}

// A program these tests start begins as from a shell, whatever signals this process ignores or
// blocks (see the process tests).
TEST_F(Terminal, ProgramStartsWithDefaultSignals) {
  if (under_a_tool()) GTEST_SKIP() << "the kernel would show the tool's signals";
  unusual_signals unusual;
  child_process child;
  start(child, {.in = input_kind::terminal, .out = output_kind::terminal});
  pid_t pid = child.program.pid();
  int terminal = child.terminal.get();

  screen shown{.fd = terminal, .program = pid, .bytes = {}};
  ASSERT_TRUE(shown.read_until(MENU));
  EXPECT_EQ(DEFAULT_SIGNALS, blocked_and_ignored_signals(pid));
  ASSERT_TRUE(shown.type(terminal, "6\n", typed::echoed));
  ASSERT_TRUE(shown.read_until(MENU + "6\n", reading::to_the_end));
  finished_run run;
  finish(child, run);
  EXPECT_EQ(0, run.exit_status);
}

}  // namespace
