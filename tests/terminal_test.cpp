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

// Reads from the terminal until the screen is `expected`. Returns false if it is not by the time
// limit, or if the terminal closes first.
bool read_until(int terminal, std::string& screen, const std::string& expected) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (as_lines(screen) != expected) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready = {.fd = terminal, .events = POLLIN, .revents = 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) return false;
    screen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Waits for the program to end, killing it if it has not within the time limit; returns its exit
// status, or -1.
int wait_for_end(pid_t pid) {
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the program did not end";
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(1000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Terminal, PromptIsOnScreenBeforeTyping) {
  int terminal = -1;
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0) << std::strerror(errno);
  if (pid == 0) {
    std::vector<std::string> args = command_line();
    std::vector<char*> argv = as_argv(args);
    execvp(argv[0], argv.data());
    _exit(127);
  }

  // Each text is its own write, so it is on the screen at once: 8 for a menu, 1 for the message.
  // A tool that runs the program makes writes of its own.
  std::string screen;
  EXPECT_TRUE(read_until(terminal, screen, MENU)) << testing::PrintToString(screen);
  if (!under_a_tool()) {
    EXPECT_EQ(8, writes_so_far(pid));
  }
  // The terminal echoes what is typed.
  ASSERT_EQ(2, write(terminal, "7\n", 2));
  EXPECT_TRUE(read_until(terminal, screen, MENU + "7\n" + INVALID + MENU))
      << testing::PrintToString(screen);
  if (!under_a_tool()) {
    EXPECT_EQ(17, writes_so_far(pid));
  }
  ASSERT_EQ(2, write(terminal, "6\n", 2));
  EXPECT_TRUE(read_until(terminal, screen, MENU + "7\n" + INVALID + MENU + "6\n"))
      << testing::PrintToString(screen);

  EXPECT_EQ(0, wait_for_end(pid));
  close(terminal);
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
    int terminal = -1;
    int device = -1;
    ASSERT_EQ(0, openpty(&terminal, &device, nullptr, nullptr, nullptr)) << std::strerror(errno);
    int pipe_ends[2];
    ASSERT_EQ(0, pipe2(pipe_ends, O_CLOEXEC));
    pid_t pid = output_is_terminal ? start_program(pipe_ends[0], device)
                                   : start_program(device, pipe_ends[1]);
    ASSERT_GE(pid, 0) << std::strerror(errno);
    close(device);
    // Where the program writes, and where it reads its answer.
    int screen_end = output_is_terminal ? terminal : pipe_ends[0];
    int answer_end = output_is_terminal ? pipe_ends[1] : terminal;
    close(output_is_terminal ? pipe_ends[0] : pipe_ends[1]);

    std::string screen;
    EXPECT_TRUE(read_until(screen_end, screen, MENU)) << testing::PrintToString(screen);
    EXPECT_EQ(output_is_terminal ? 8 : 1, writes_so_far(pid));
    EXPECT_EQ(2, write(answer_end, "6\n", 2));
    EXPECT_EQ(0, wait_for_end(pid));
    close(terminal);
    close(output_is_terminal ? pipe_ends[1] : pipe_ends[0]);
  }
}

}  // namespace
