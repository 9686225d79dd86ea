// Runs the built program on a pseudo-terminal, as a person at a terminal would: nothing is typed
// before the prompt is on the screen.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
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

// Reads from the terminal until the screen is `expected`, or with `to_the_end` until the terminal
// closes, the program having ended, with the screen `expected`. Fails as soon as the screen can no
// longer become that, and if it has not by the time limit.
testing::AssertionResult read_until(int terminal, std::string& screen, const std::string& expected,
                                    bool to_the_end = false) {
  auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
  for (;;) {
    std::string seen = as_lines(screen);
    if (seen == expected && !to_the_end) return testing::AssertionSuccess();
    // A carriage return at the end may be the first half of a line end.
    if (seen.ends_with('\r')) seen.pop_back();
    if (!can_become(seen, expected)) return departs(seen, expected);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return departs(seen, expected) << " (timed out)";
    pollfd ready = {.fd = terminal, .events = POLLIN, .revents = 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) {
      // The terminal has closed: every program on it has ended.
      if (seen == expected && to_the_end) return testing::AssertionSuccess();
      return departs(seen, expected) << " (the terminal closed)";
    }
    screen.append(buffer, static_cast<std::size_t>(n));
  }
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
  if (pid == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  started_program program(pid);
  descriptor terminal(terminal_fd);

  // Each text is its own write, so it is on the screen at once: 8 for a menu, 1 for the message.
  // A tool that runs the program makes writes of its own.
  std::string screen;
  ASSERT_TRUE(read_until(terminal.get(), screen, MENU));
  if (!under_a_tool()) {
    EXPECT_EQ(8, writes_so_far(pid));
  }
  // The terminal echoes what is typed.
  ASSERT_EQ(2, write(terminal.get(), "7\n", 2));
  ASSERT_TRUE(read_until(terminal.get(), screen, MENU + "7\n" + INVALID + MENU));
  if (!under_a_tool()) {
    EXPECT_EQ(17, writes_so_far(pid));
  }
  ASSERT_EQ(2, write(terminal.get(), "6\n", 2));
  ASSERT_TRUE(read_until(terminal.get(), screen, MENU + "7\n" + INVALID + MENU + "6\n", true));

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
    execvp(argv[0], argv.data());
    _exit(127);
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

    std::string screen;
    ASSERT_TRUE(read_until(screen_end, screen, MENU));
    EXPECT_EQ(output_is_terminal ? 8 : 1, writes_so_far(pid));
    EXPECT_EQ(2, write(answer_end, "6\n", 2));
    EXPECT_EQ(0, exit_status(program));
  }
}

}  // namespace
