// The POSIX streams over real pipes: system calls interrupted by a signal, as they are in a
// program that is stopped and continued, or traced; descriptors left non-blocking; standard error
// and the closing of standard output.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "error_message.h"
#include "standard_streams.h"
#include "watching.h"

namespace {

std::atomic<int> signals_caught = 0;

void count_signal(int /*signal*/) { ++signals_caught; }

// While it lives, signal `number` reaches this thread, even where the process that started the
// tests left it blocked (a signal mask is inherited through exec); then the mask before is back.
class unblocked_signal {
 public:
  explicit unblocked_signal(int number) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, number);
    EXPECT_EQ(0, pthread_sigmask(SIG_UNBLOCK, &signals, &saved_mask_));
  }
  ~unblocked_signal() { pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr); }
  unblocked_signal(const unblocked_signal&) = delete;
  unblocked_signal& operator=(const unblocked_signal&) = delete;

 private:
  sigset_t saved_mask_{};
};

// While it lives, SIGUSR1 is counted in `signals_caught`, and a system call of this thread blocked
// when it arrives fails with EINTR instead of going on.
struct interrupting_signal {
  interrupting_signal() { signals_caught = 0; }
  signal_action action{SIGUSR1, count_signal};
  unblocked_signal unblocked{SIGUSR1};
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
  descriptor read_end;
  descriptor write_end;
  pipe_ends() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(0, pipe2(fds, O_CLOEXEC));
    read_end = fds[0];
    write_end = fds[1];
  }
};

// Fills the pipe until a write would wait, leaving its write end non-blocking. Returns the count
// of bytes it holds.
std::size_t fill(const pipe_ends& pipe) {
  EXPECT_EQ(0, fcntl(pipe.write_end.get(), F_SETFL, O_NONBLOCK));
  std::size_t filled = 0;
  const std::string block(4096, 'f');
  for (;;) {
    ssize_t count = write(pipe.write_end.get(), block.data(), block.size());
    if (count <= 0) break;
    filled += static_cast<std::size_t>(count);
  }
  EXPECT_EQ(EAGAIN, errno);
  return filled;
}

// Reads `size` bytes from `fd`, or until it ends.
void drain(int fd, std::size_t size) {
  std::string drained(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, drained.data() + got, size - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
}

// Returns `call()`. If the call has not returned within the time limit, `rescue` runs on another
// thread and must make it return (by handing it bytes): a call that would wait or spin for ever
// then fails the test instead of hanging it.
template <typename Call, typename Rescue>
auto within_time(Call call, Rescue rescue) {
  std::mutex mutex;
  std::condition_variable returned;
  bool done = false;
  bool rescued = false;
  std::thread guard([&] {
    std::unique_lock lock(mutex);
    if (!returned.wait_for(lock, TIME_LIMIT, [&] { return done; })) {
      rescued = true;
      rescue();
    }
  });
  auto result = call();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  returned.notify_one();
  guard.join();
  EXPECT_FALSE(rescued) << "the call would have waited or spun for ever";
  return result;
}

// A pipe that holds bytes, to put in place of standard input when a read would never return.
struct rescue_pipe : pipe_ends {
  rescue_pipe() { EXPECT_EQ(6, write(write_end.get(), "rescue", 6)); }
  void put_on_standard_input() const { dup2(read_end.get(), STDIN_FILENO); }
};

// Skips a test that signals a blocked thread where the system cannot do that at all: the build's
// probe (tests/signal_probe.cpp) found it so, and says so in this variable.
#define SKIP_WITHOUT_SIGNALS_TO_THREADS()                                     \
  do {                                                                        \
    if (const char* why = std::getenv("PEOPLE_MENU_NO_SIGNALS_TO_THREADS")) { \
      GTEST_SKIP() << why;                                                    \
    }                                                                         \
  } while (false)

// The size of the tests' reads.
constexpr std::size_t READ_SIZE = 16;

// Whether the calling thread, looked at from another, sleeps in a read or write of `size` bytes on
// `fd`; or in poll, for one descriptor with no time limit. A wait is known by its arguments, which
// reach the kernel as they are through an emulator; its call's number there is the host's.
auto transferring(int fd, std::size_t size) {
  return [task = "self/task/" + std::to_string(gettid()), fd, size] {
    std::optional<system_call> call = sleeping_call(task);
    return call && call->args[0] == static_cast<unsigned long>(fd) && call->args[2] == size;
  };
}
auto polling() {
  return [task = "self/task/" + std::to_string(gettid())] {
    std::optional<system_call> call = sleeping_call(task);
    return call && call->args[1] == 1 &&
           (call->args[2] == 0 || static_cast<int>(call->args[2]) == -1);
  };
}

// A thread that, once the thread that made it is seen `waiting`, interrupts that wait with
// SIGUSR1 `interruptions` times, each time once the last signal was caught and the wait is seen
// made again; then calls `then`, which must end the wait. It reports nothing itself, since the
// test's own output may be where the waiting thread writes: `join` says whether each wait was seen.
// A test that ends before it joins waits for the thread, which ends within the time limit.
class waiter {
 public:
  template <typename Waiting, typename Then>
  waiter(Waiting waiting, int interruptions, Then then)
      : thread_([this, waiting, interruptions, then, waiting_thread = pthread_self()] {
          for (int sent = 0; sent <= interruptions; ++sent) {
            if (!seen_within_limit(waiting)) {
              unseen_ = "no wait seen after " + std::to_string(sent) + " signals";
              break;
            }
            if (sent == interruptions) break;
            int caught = signals_caught;
            pthread_kill(waiting_thread, SIGUSR1);
            if (!seen_within_limit([caught] { return signals_caught > caught; })) {
              unseen_ = "signal " + std::to_string(sent + 1) + " not caught";
              break;
            }
          }
          then();
        }) {}

  ~waiter() {
    if (thread_.joinable()) thread_.join();
  }
  waiter(const waiter&) = delete;
  waiter& operator=(const waiter&) = delete;

  testing::AssertionResult join() {
    thread_.join();
    if (unseen_.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << unseen_;
  }

 private:
  std::string unseen_;
  std::thread thread_;
};

TEST(PosixStreams, InterruptedReadIsMadeAgain) {
  SKIP_WITHOUT_SIGNALS_TO_THREADS();
  interrupting_signal signal;
  pipe_ends pipe;
  std::ptrdiff_t count = 0;
  error_number error = 0;
  char buffer[READ_SIZE] = {};
  {
    redirected_descriptor input(STDIN_FILENO, pipe.read_end.get());
    waiter interrupter(transferring(STDIN_FILENO, READ_SIZE), 3,
                       [&pipe] { EXPECT_EQ(2, write(pipe.write_end.get(), "6\n", 2)); });
    input_source source = standard_input();
    count = source.read(source.context, buffer, sizeof buffer, error);
    EXPECT_TRUE(interrupter.join());
  }
  EXPECT_GT(signals_caught, 0);
  EXPECT_EQ(2, count) << std::strerror(static_cast<int>(error));
  EXPECT_EQ("6\n", std::string(buffer, 2));
}

TEST(PosixStreams, InterruptedWriteIsMadeAgain) {
  SKIP_WITHOUT_SIGNALS_TO_THREADS();
  interrupting_signal signal;
  pipe_ends pipe;
  // Fill the pipe, so that the next write waits until it is read.
  std::size_t filled = fill(pipe);
  ASSERT_GT(filled, 0U);
  ASSERT_EQ(0, fcntl(pipe.write_end.get(), F_SETFL, 0));

  std::ptrdiff_t count = 0;
  error_number error = 0;
  testing::AssertionResult waits_seen = testing::AssertionSuccess();
  {
    redirected_descriptor output(STDOUT_FILENO, pipe.write_end.get());
    waiter interrupter(transferring(STDOUT_FILENO, 1), 3,
                       [&pipe, filled] { drain(pipe.read_end.get(), filled); });
    output_sink sink = standard_output();
    count = sink.write(sink.context, "x", 1, error);
    waits_seen = interrupter.join();
  }
  EXPECT_TRUE(waits_seen);
  EXPECT_GT(signals_caught, 0);
  EXPECT_EQ(1, count) << std::strerror(static_cast<int>(error));
  // Not waiting for the byte: if it was never written, waiting would never end.
  std::string last;
  take_held(pipe.read_end.get(), last);
  EXPECT_EQ("x", last);
}

// Standard input whose descriptor was left non-blocking, with nothing in it yet.
struct nonblocking_input : pipe_ends {
  nonblocking_input() { EXPECT_EQ(0, fcntl(read_end.get(), F_SETFL, O_NONBLOCK)); }
};

// Reads standard input once; within the time limit, or from the rescue pipe.
std::ptrdiff_t read_standard_input_once(std::string& read_bytes, error_number& error,
                                        const rescue_pipe& rescue) {
  char buffer[READ_SIZE] = {};
  input_source source = standard_input();
  std::ptrdiff_t count =
      within_time([&] { return source.read(source.context, buffer, sizeof buffer, error); },
                  [&] { rescue.put_on_standard_input(); });
  if (count > 0) read_bytes.assign(buffer, static_cast<std::size_t>(count));
  return count;
}

// A wait for input that a signal interrupts is made again; then the input is read.
TEST(PosixStreams, InterruptedWaitIsMadeAgain) {
  SKIP_WITHOUT_SIGNALS_TO_THREADS();
  interrupting_signal signal;
  nonblocking_input pipe;
  rescue_pipe rescue;
  redirected_descriptor input(STDIN_FILENO, pipe.read_end.get());
  waiter interrupter(polling(), 3,
                     [&pipe] { EXPECT_EQ(2, write(pipe.write_end.get(), "6\n", 2)); });
  std::string bytes;
  error_number error = 0;
  std::ptrdiff_t count = read_standard_input_once(bytes, error, rescue);
  EXPECT_TRUE(interrupter.join());
  input.restore();
  EXPECT_GT(signals_caught, 0);
  EXPECT_EQ(2, count) << std::strerror(static_cast<int>(error));
  EXPECT_EQ("6\n", bytes);
}

// A wait that fails (here because no descriptor may be polled at all) is a read error with the
// wait's reason, not retried for ever.
TEST(PosixStreams, FailedWaitIsAReadError) {
  nonblocking_input pipe;
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  redirected_descriptor input(STDIN_FILENO, pipe.read_end.get());
  char buffer[16] = {};
  error_number error = 0;
  input_source source = standard_input();
  std::ptrdiff_t count = within_time(
      [&] {
        rlimit none = {.rlim_cur = 0, .rlim_max = saved.rlim_max};
        setrlimit(RLIMIT_NOFILE, &none);
        std::ptrdiff_t result = source.read(source.context, buffer, sizeof buffer, error);
        setrlimit(RLIMIT_NOFILE, &saved);
        return result;
      },
      [&] {
        // Polled again with the limit back, the pipe must have something to give.
        setrlimit(RLIMIT_NOFILE, &saved);
        EXPECT_EQ(6, write(pipe.write_end.get(), "rescue", 6));
      });
  input.restore();
  EXPECT_EQ(-1, count);
  EXPECT_EQ(EINVAL, error) << std::strerror(static_cast<int>(error));
}

// The end of the input is the end, even when it comes after reads that had to wait and so left
// errno behind them.
TEST(PosixStreams, EndAfterAWaitIsTheEnd) {
  nonblocking_input pipe;
  rescue_pipe rescue;
  redirected_descriptor input(STDIN_FILENO, pipe.read_end.get());
  waiter closer(polling(), 0, [&pipe] { pipe.write_end.close(); });
  std::string bytes;
  error_number error = 0;
  std::ptrdiff_t count = read_standard_input_once(bytes, error, rescue);
  EXPECT_TRUE(closer.join());
  input.restore();
  EXPECT_EQ(0, count) << testing::PrintToString(bytes);
}

// Standard error is written like standard output: a full pipe left non-blocking is waited on, and
// the message arrives whole.
TEST(PosixStreams, ErrorMessageWaitsForAFullNonBlockingPipe) {
  pipe_ends pipe;
  std::size_t filled = fill(pipe);
  ASSERT_GT(filled, 0U);
  error_number error = 0;
  {
    redirected_descriptor errors(STDERR_FILENO, pipe.write_end.get());
    waiter reader(polling(), 0, [&pipe, filled] { drain(pipe.read_end.get(), filled); });
    error = report_error(standard_error(), "read error", "Is a directory");
    EXPECT_TRUE(reader.join());
  }
  EXPECT_EQ(0, error) << std::strerror(static_cast<int>(error));
  std::string message;
  take_held(pipe.read_end.get(), message);
  EXPECT_EQ("people-menu: read error: Is a directory\n", message);
}

// Closing standard output closes the descriptor; a failed close is handed back.
TEST(PosixStreams, CloseOfStandardOutputIsChecked) {
  pipe_ends pipe;
  redirected_descriptor output(STDOUT_FILENO, pipe.write_end.get());
  error_number first = close_standard_output();
  bool closed = fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF;
  error_number second = close_standard_output();
  output.restore();
  EXPECT_EQ(0, first);
  EXPECT_TRUE(closed);
  EXPECT_EQ(EBADF, second);
}

// A descriptor that cannot do what is asked of it fails with -1, exactly as read(2) and write(2)
// do, and the system's reason; a call for no bytes takes none and is no failure, whatever errno
// an earlier call left behind.
TEST(PosixStreams, EachStreamReturnsWhatItsCallDoes) {
  struct call_case {
    const char* stream;
    int fd;
    bool reads;
  };
  for (const call_case& c : {call_case{"standard input", STDIN_FILENO, true},
                             call_case{"standard output", STDOUT_FILENO, false},
                             call_case{"standard error", STDERR_FILENO, false}}) {
    SCOPED_TRACE(c.stream);
    pipe_ends pipe;
    std::ptrdiff_t wrong_way = 0;
    std::ptrdiff_t nothing = 0;
    error_number wrong_way_error = 0;
    error_number nothing_error = 0;
    char buffer[16] = {};
    {
      // The end of the pipe that cannot be used the stream's way, then the one that can.
      redirected_descriptor wrong(c.fd, c.reads ? pipe.write_end.get() : pipe.read_end.get());
      input_source source = standard_input();
      output_sink sink = c.fd == STDOUT_FILENO ? standard_output() : standard_error();
      wrong_way = c.reads ? source.read(source.context, buffer, sizeof buffer, wrong_way_error)
                          : sink.write(sink.context, "6\n", 2, wrong_way_error);
      wrong.restore();
      redirected_descriptor right(c.fd, c.reads ? pipe.read_end.get() : pipe.write_end.get());
      errno = ENOTTY;
      nothing = c.reads ? source.read(source.context, buffer, 0, nothing_error)
                        : sink.write(sink.context, "6\n", 0, nothing_error);
    }
    EXPECT_EQ(-1, wrong_way);
    EXPECT_EQ(EBADF, wrong_way_error);
    EXPECT_EQ(0, nothing);
    EXPECT_EQ(0, nothing_error);
  }
}

// The C library's words for its errno values, and no words for what is none.
TEST(PosixStreams, ErrorsAreDescribedInTheCLibrarysWords) {
  char buffer[256];
  for (int error : {EPERM, ENOSPC, EISDIR}) {
    SCOPED_TRACE(error);
    EXPECT_EQ(std::string(std::strerror(error)), describe_error(error, buffer));
  }
  for (error_number error : {error_number{0}, error_number{-1}, error_number{INT_MAX} + 1,
                             error_number{INT64_MIN}, error_number{INT64_MAX}}) {
    SCOPED_TRACE(error);
    EXPECT_EQ("unknown error", describe_error(error, buffer));
  }
}

}  // namespace
