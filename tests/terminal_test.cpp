// Runs the built program on a pseudo-terminal, as a person at a terminal would: nothing is typed
// before the prompt is on the screen.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

// What a program has shown: the bytes read from `fd` (a terminal's controlling end, or a pipe,
// read without waiting), written by `program`.
struct screen {
  int fd;
  pid_t program;
  std::string bytes;
  // How much of the screen, read as lines, stood before the program last took what was typed
  // (the echo of that included): what follows is the program's answer to it.
  std::size_t before_answer = 0;

  // Reads until the screen is `expected`, or with `to_the_end` until it closes, the program
  // having ended, with the screen `expected`. Fails as soon as the screen can no longer become
  // that, once the program waits for input with the screen short of it, and if it has not come
  // by the time limit.
  testing::AssertionResult read_until(const std::string& expected, bool to_the_end = false);

  // Types `text` where the program reads it; `echoed` if it shows on this screen.
  testing::AssertionResult type(int input, const std::string& text, bool echoed) {
    before_answer = as_lines(bytes).size() + (echoed ? text.size() : 0);
    ssize_t written = write(input, text.data(), text.size());
    if (written == static_cast<ssize_t>(text.size())) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "typed " << written << " of " << text.size() << " bytes";
  }

  // Takes everything the screen holds now. A read of a terminal's controlling end that finds
  // nothing first lets the kernel deliver all that the program wrote, so once this ends, what the
  // program wrote before its last write returned is on the screen. Returns false if it closed.
  bool take_all();
};

bool screen::take_all() {
  for (;;) {
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else {
      return n < 0 && errno == EAGAIN;
    }
  }
}

testing::AssertionResult screen::read_until(const std::string& expected, bool to_the_end) {
  bool open = true;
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
          open = take_all();
          return std::nullopt;
        }
        // Waiting for input after it has answered what was typed, the program will show no more
        // until it is given some; what it showed before is all delivered once the screen is taken.
        if (seen.size() <= before_answer || !waits_for_input(program)) return std::nullopt;
        open = take_all();
        seen = as_lines(bytes);
        if (seen == expected && !to_the_end) return testing::AssertionSuccess();
        return departs(seen, expected) << " (the program waits for input)";
      },
      [&] { return departs(as_lines(bytes), expected) << " (timed out)"; });
}

// Waits for the program to end, killing it if it has not within the time limit; returns its exit
// status, or -1.
int exit_status(started_program& program) {
  rusage usage{};
  int status = program.wait_for_end(usage);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Terminal, PromptIsOnScreenBeforeTyping) {
  int terminal_fd = -1;
  std::vector<std::string> args = command_line();
  std::vector<char*> argv = as_argv(args);
  pid_t pid = forkpty(&terminal_fd, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0) << std::strerror(errno);
  if (pid == 0) exec_as_any_program(argv.data());
  started_program program(pid);
  descriptor terminal(terminal_fd);

  // Each text is its own write, so it is on the screen at once: 8 for a menu, 1 for the message.
  // A tool that runs the program makes writes of its own.
  ASSERT_EQ(0, fcntl(terminal.get(), F_SETFL, O_NONBLOCK));
  screen shown{.fd = terminal.get(), .program = pid, .bytes = {}};
  ASSERT_TRUE(shown.read_until(MENU));
  if (!under_a_tool()) {
    EXPECT_EQ(8, writes_so_far(pid));
  }
  // The terminal echoes what is typed.
  ASSERT_TRUE(shown.type(terminal.get(), "7\n", true));
  ASSERT_TRUE(shown.read_until(MENU + "7\n" + INVALID + MENU));
  if (!under_a_tool()) {
    EXPECT_EQ(17, writes_so_far(pid));
  }
  ASSERT_TRUE(shown.type(terminal.get(), "6\n", true));
  ASSERT_TRUE(shown.read_until(MENU + "7\n" + INVALID + MENU + "6\n", true));

  EXPECT_EQ(0, exit_status(program));
}

// Starts the program with `input` as its standard input and `output` as its standard output.
pid_t start_program(int input, int output) {
  std::vector<std::string> args = command_line();
  std::vector<char*> argv = as_argv(args);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    exec_as_any_program(argv.data());
  }
  return pid;
}

// Whether standard output, not standard input, is the terminal decides how the menu is written:
// text by text to a terminal, in one piece to a pipe, whatever standard input is.
TEST(Terminal, OutputAloneDecides) {
  if (under_a_tool()) GTEST_SKIP() << "the tool makes writes of its own";
  for (bool output_is_terminal : {true, false}) {
    SCOPED_TRACE(output_is_terminal ? "output a terminal, input a pipe"
                                    : "input a terminal, output a pipe");
    int terminal_fd = -1;
    int device = -1;
    ASSERT_EQ(0, openpty(&terminal_fd, &device, nullptr, nullptr, nullptr)) << std::strerror(errno);
    descriptor terminal(terminal_fd);
    int pipe_fds[2];
    ASSERT_EQ(0, pipe2(pipe_fds, O_CLOEXEC));
    descriptor pipe_read(pipe_fds[0]);
    descriptor pipe_write(pipe_fds[1]);
    pid_t pid = output_is_terminal ? start_program(pipe_read.get(), device)
                                   : start_program(device, pipe_write.get());
    close(device);
    ASSERT_GE(pid, 0) << std::strerror(errno);
    started_program program(pid);
    // Where the program writes, and where it reads its answer.
    int screen_end = output_is_terminal ? terminal.get() : pipe_read.get();
    int answer_end = output_is_terminal ? pipe_write.get() : terminal.get();
    (output_is_terminal ? pipe_read : pipe_write).close();

    ASSERT_EQ(0, fcntl(screen_end, F_SETFL, O_NONBLOCK));
    screen shown{.fd = screen_end, .program = pid, .bytes = {}};
    ASSERT_TRUE(shown.read_until(MENU));
    EXPECT_EQ(output_is_terminal ? 8 : 1, writes_so_far(pid));
    // The answer is not echoed where the program writes: nothing more comes before the end.
    ASSERT_TRUE(shown.type(answer_end, "6\n", false));
    ASSERT_TRUE(shown.read_until(MENU, true));
    EXPECT_EQ(0, exit_status(program));
  }
}

// A program these tests start begins as from a shell, whatever signals this process ignores or
// blocks (see the process tests).
TEST(Terminal, ProgramStartsWithDefaultSignals) {
  if (under_a_tool()) GTEST_SKIP() << "the kernel would show the tool's signals";
  unusual_signals unusual;
  int terminal_fd = -1;
  int device = -1;
  ASSERT_EQ(0, openpty(&terminal_fd, &device, nullptr, nullptr, nullptr)) << std::strerror(errno);
  descriptor terminal(terminal_fd);
  pid_t pid = start_program(device, device);
  close(device);
  ASSERT_GE(pid, 0) << std::strerror(errno);
  started_program program(pid);

  ASSERT_EQ(0, fcntl(terminal.get(), F_SETFL, O_NONBLOCK));
  screen shown{.fd = terminal.get(), .program = pid, .bytes = {}};
  ASSERT_TRUE(shown.read_until(MENU));
  EXPECT_EQ(DEFAULT_SIGNALS, blocked_and_ignored_signals(pid));
  ASSERT_TRUE(shown.type(terminal.get(), "6\n", true));
  ASSERT_TRUE(shown.read_until(MENU + "6\n", true));
  EXPECT_EQ(0, exit_status(program));
}

}  // namespace
