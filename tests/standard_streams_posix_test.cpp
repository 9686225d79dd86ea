// The POSIX streams over real pipes, with system calls interrupted by a signal, as they are in a
// program that is stopped and continued, or traced.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "standard_streams.h"

namespace {

volatile std::sig_atomic_t signals_caught = 0;

void count_signal(int /*signal*/) { signals_caught = signals_caught + 1; }

// While it lives, SIGUSR1 has a handler installed without SA_RESTART, so that a system call
// blocked when the signal arrives fails with EINTR instead of going on.
class interrupting_signal {
 public:
  interrupting_signal() {
    struct sigaction action = {};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    EXPECT_EQ(0, sigaction(SIGUSR1, &action, &saved_));
    signals_caught = 0;
  }
  ~interrupting_signal() { sigaction(SIGUSR1, &saved_, nullptr); }
  interrupting_signal(const interrupting_signal&) = delete;
  interrupting_signal& operator=(const interrupting_signal&) = delete;

 private:
  struct sigaction saved_ = {};
};

// While it lives, descriptor `fd` is `replacement`. Nothing may be printed meanwhile: the test's
// own output goes to descriptor 1 too.
class redirected_descriptor {
 public:
  redirected_descriptor(int fd, int replacement) : fd_(fd), saved_(dup(fd)) {
    dup2(replacement, fd);
  }
  ~redirected_descriptor() { restore(); }
  redirected_descriptor(const redirected_descriptor&) = delete;
  redirected_descriptor& operator=(const redirected_descriptor&) = delete;
  void restore() {
    if (saved_ < 0) return;
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
  }

 private:
  int fd_;
  int saved_;
};

struct pipe_ends {
  int read_end = -1;
  int write_end = -1;
  pipe_ends() {
    int fds[2];
    EXPECT_EQ(0, pipe2(fds, O_CLOEXEC));
    read_end = fds[0];
    write_end = fds[1];
  }
  ~pipe_ends() {
    close(read_end);
    close(write_end);
  }
  pipe_ends(const pipe_ends&) = delete;
  pipe_ends& operator=(const pipe_ends&) = delete;
};

// Sends SIGUSR1 to `thread` a number of times while it is blocked, then calls `then`.
template <typename Then>
std::thread interrupt_then(pthread_t thread, Then then) {
  return std::thread([thread, then] {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pthread_kill(thread, SIGUSR1);
    }
    then();
  });
}

TEST(PosixStreams, InterruptedReadIsMadeAgain) {
  interrupting_signal signal;
  pipe_ends pipe;
  std::ptrdiff_t count = 0;
  int error = 0;
  char buffer[16] = {};
  {
    redirected_descriptor input(STDIN_FILENO, pipe.read_end);
    std::thread interrupter =
        interrupt_then(pthread_self(), [&pipe] { EXPECT_EQ(2, write(pipe.write_end, "6\n", 2)); });
    input_source source = standard_input();
    count = source.read(source.context, buffer, sizeof buffer);
    error = errno;
    interrupter.join();
  }
  EXPECT_GT(signals_caught, 0);
  EXPECT_EQ(2, count) << std::strerror(error);
  EXPECT_EQ("6\n", std::string(buffer, 2));
}

TEST(PosixStreams, InterruptedWriteIsMadeAgain) {
  interrupting_signal signal;
  pipe_ends pipe;
  // Fill the pipe, so that the next write waits until it is read.
  ASSERT_EQ(0, fcntl(pipe.write_end, F_SETFL, O_NONBLOCK));
  std::size_t filled = 0;
  const std::string block(4096, 'f');
  for (;;) {
    ssize_t count = write(pipe.write_end, block.data(), block.size());
    if (count <= 0) break;
    filled += static_cast<std::size_t>(count);
  }
  ASSERT_EQ(EAGAIN, errno);
  ASSERT_EQ(0, fcntl(pipe.write_end, F_SETFL, 0));

  std::ptrdiff_t count = 0;
  int error = 0;
  {
    redirected_descriptor output(STDOUT_FILENO, pipe.write_end);
    std::thread interrupter = interrupt_then(pthread_self(), [&pipe, filled] {
      std::string drained(filled, '\0');
      std::size_t got = 0;
      while (got < filled) {
        ssize_t n = read(pipe.read_end, drained.data() + got, filled - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
    });
    output_sink sink = standard_output();
    count = sink.write(sink.context, "x", 1);
    error = errno;
    interrupter.join();
  }
  EXPECT_GT(signals_caught, 0);
  EXPECT_EQ(1, count) << std::strerror(error);
  // Not waiting for the byte: if it was never written, waiting would never end.
  ASSERT_EQ(0, fcntl(pipe.read_end, F_SETFL, O_NONBLOCK));
  char last = 0;
  EXPECT_EQ(1, read(pipe.read_end, &last, 1));
  EXPECT_EQ('x', last);
}

}  // namespace
