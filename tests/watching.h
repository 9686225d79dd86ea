#pragma once
// What the tests that watch a process or a thread share: the one time limit and the loop that
// watches until it, what the kernel shows of a task in /proc, a descriptor that closes itself, the
// writer of a whole text and the reader of what a descriptor holds now, and a signal's action set
// for a while.

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

// Long enough for any run here on a loaded machine; a run past it is a hang.
inline constexpr auto TIME_LIMIT = std::chrono::seconds(20);

// What a watcher says after a look: nothing yet, or its verdict.
using verdict = std::optional<testing::AssertionResult>;

// The one loop that watches: calls `look` until it gives a verdict, passing the milliseconds it
// may wait (in poll) before it must look again, at most 100, so that it looks at least that often.
// Once TIME_LIMIT has passed, `look` has a last look, without waiting, and without a verdict of
// its own the verdict is `timed_out()`.
template <typename Look, typename TimedOut>
testing::AssertionResult watch(Look look, TimedOut timed_out) {
  auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (verdict said = look(static_cast<int>(std::clamp<long long>(left.count(), 0, 100)))) {
      return *said;
    }
    if (left.count() <= 0) return timed_out();
  }
}

// Waits until `seen()` is true, looking every millisecond; false if it was not within TIME_LIMIT.
template <typename Seen>
bool seen_within_limit(Seen seen) {
  return watch(
      [&seen](int) -> verdict {
        if (seen()) return testing::AssertionSuccess();
        usleep(1000);
        return std::nullopt;
      },
      [] { return testing::AssertionFailure(); });
}

// Closes a descriptor when it ends.
class descriptor {
 public:
  descriptor() = default;
  explicit descriptor(int fd) : fd_(fd) {}
  ~descriptor() { close(); }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  descriptor& operator=(int fd) {
    close();
    fd_ = fd;
    return *this;
  }
  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Writes all of `text` to `fd`, which must have room for it.
inline testing::AssertionResult write_all(int fd, const std::string& text) {
  ssize_t written = write(fd, text.data(), text.size());
  if (written == static_cast<ssize_t>(text.size())) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "wrote " << written << " of " << text.size() << " bytes";
}

// Appends to `bytes` everything that `fd` holds now, reading until a read would wait; the
// descriptor is left non-blocking. Returns false once it has ended, or failed. A read of a
// terminal's controlling end that finds nothing lets the kernel deliver all that was written on
// the terminal first, so what was written there before is taken too.
inline bool take_held(int fd, std::string& bytes) {
  EXPECT_EQ(0, fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK));
  for (;;) {
    char buffer[65536];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return n < 0 && errno == EAGAIN;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// While it lives, signal `number` has `handler` (or SIG_IGN), with no flags: a system call that
// the signal interrupts fails with EINTR instead of going on. Then the action before is back.
class signal_action {
 public:
  signal_action(int number, void (*handler)(int)) : number_(number) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    EXPECT_EQ(0, sigaction(number, &action, &saved_));
  }
  ~signal_action() { sigaction(number_, &saved_, nullptr); }
  signal_action(const signal_action&) = delete;
  signal_action& operator=(const signal_action&) = delete;

 private:
  int number_;
  struct sigaction saved_ {};
};

// The text of /proc/TASK/NAME, as the kernel shows it now; empty if it cannot be read. TASK is a
// process ID, or "self/task/TID" for a thread of this process.
inline std::string proc_file(const std::string& task, const std::string& name) {
  std::string text;
  std::FILE* file = std::fopen(("/proc/" + task + "/" + name).c_str(), "r");
  if (file == nullptr) return text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

// A system call, as /proc/TASK/syscall shows it: its number and its first three arguments.
struct system_call {
  long number = -1;
  unsigned long args[3] = {};
};

// The system call that `task` sleeps in, waiting for something (the state S); none if it sleeps
// in none. A task that is merely inside a call, running or waiting for the CPU, sleeps in none.
// Under an emulator the kernel shows the host's call, with the host's number for it.
inline std::optional<system_call> sleeping_call(const std::string& task) {
  std::string stat = proc_file(task, "stat");
  std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || stat.compare(name_end, 3, ") S") != 0) return std::nullopt;
  system_call call;
  std::string text = proc_file(task, "syscall");
  if (std::sscanf(text.c_str(), "%ld %lx %lx %lx", &call.number, &call.args[0], &call.args[1],
                  &call.args[2]) != 4 ||
      call.number < 0) {
    return std::nullopt;
  }
  return call;
}
