// Runs the built program on a pseudo-terminal, as a person at a terminal would: nothing is typed
// before the prompt is on the screen.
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

TEST(Terminal, PromptIsOnScreenBeforeTyping) {
  int terminal = -1;
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0) << std::strerror(errno);
  if (pid == 0) {
    std::vector<std::string> args = command_line();
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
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

  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the program did not end";
    }
    usleep(1000);
  }
  close(terminal);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
