// Runs the built program as a child process, as a script or a shell would.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dialogue_texts.h"
#include "program_under_test.h"

extern char** environ;

namespace {

// Long enough for any run here on a loaded machine; a run past it is a hang.
constexpr auto TIME_LIMIT = std::chrono::seconds(20);

// Far more than any run here writes; a run that writes more would write without end.
constexpr std::size_t OUTPUT_LIMIT = std::size_t{16} << 20;

// A non-blocking pipe is one whose reads or writes fail with EAGAIN instead of waiting, as a
// parent sharing it may have set.
enum class input_kind { pipe, nonblocking_pipe, closed, directory, file };
enum class output_kind { pipe, nonblocking_pipe, full_device, closed, pipe_without_reader, file };

struct child_process {
  pid_t pid = -1;
  int input = -1;   // our end of its standard input, if a pipe
  int output = -1;  // our end of its standard output, if a pipe
  int errors = -1;  // our end of its standard error
};

struct finished_run {
  int exit_status = -1;    // or -1 if it was killed
  int signal = 0;          // that killed it, or 0
  long peak_kib = 0;       // its peak resident memory
  double cpu_seconds = 0;  // user and system time it used
  std::string out;
  std::string err;
};

void make_pipe(int fds[2]) { ASSERT_EQ(0, pipe2(fds, O_CLOEXEC)) << std::strerror(errno); }

// `file` is read for input_kind::file and written for output_kind::file. `environment` is the
// child's, or null for this process's own.
child_process start(input_kind in, output_kind out, const std::vector<std::string>& extra_args,
                    const char* file = nullptr, const std::vector<std::string>& wrapper = {},
                    char* const* environment = nullptr) {
  child_process child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  make_pipe(err_pipe);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);

  switch (in) {
    case input_kind::pipe:
    case input_kind::nonblocking_pipe:
      make_pipe(in_pipe);
      // Our end never blocks: a child busy writing what we have not yet read must not stall us.
      fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
      posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
      if (in == input_kind::nonblocking_pipe) fcntl(in_pipe[0], F_SETFL, O_NONBLOCK);
      break;
    case input_kind::closed:
      posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
      break;
    case input_kind::directory:
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/", O_RDONLY | O_DIRECTORY, 0);
      break;
    case input_kind::file:
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, file, O_RDONLY, 0);
      break;
  }
  switch (out) {
    case output_kind::pipe:
    case output_kind::nonblocking_pipe:
    case output_kind::pipe_without_reader:
      make_pipe(out_pipe);
      posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
      if (out == output_kind::nonblocking_pipe) fcntl(out_pipe[1], F_SETFL, O_NONBLOCK);
      if (out == output_kind::pipe_without_reader) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
      }
      break;
    case output_kind::full_device:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
      break;
    case output_kind::closed:
      posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
      break;
    case output_kind::file:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file, O_WRONLY | O_TRUNC, 0);
      break;
  }

  // This process ignores SIGPIPE so that a child gone early cannot kill it; the child must not
  // inherit that.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t default_signals;
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &default_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = command_line(extra_args, wrapper);
  std::vector<char*> argv = as_argv(args);
  int spawned = posix_spawnp(&child.pid, argv[0], &actions, &attributes, argv.data(),
                             environment != nullptr ? environment : environ);
  EXPECT_EQ(0, spawned) << std::strerror(spawned);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);

  for (int fd : {in_pipe[0], out_pipe[1], err_pipe[1]}) {
    if (fd >= 0) close(fd);
  }
  child.input = in_pipe[1];
  child.output = out_pipe[0];
  child.errors = err_pipe[0];
  return child;
}

// Feeds `input` to the child and gathers its output until both its output streams end or
// `until` is true of what it wrote. Returns false on a time-out, or once the child has written
// more than OUTPUT_LIMIT bytes.
template <typename Predicate>
bool pump(child_process& child, std::string& input, finished_run& run, Predicate until) {
  auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
  while (child.output >= 0 || child.errors >= 0) {
    if (until(run)) return true;
    if (run.out.size() + run.err.size() > OUTPUT_LIMIT) {
      // Dropped, so that the test's own comparisons fail quickly instead of printing megabytes.
      ADD_FAILURE() << "the program wrote without end: more than " << OUTPUT_LIMIT << " bytes";
      run.out.clear();
      run.err.clear();
      return false;
    }
    if (child.input >= 0 && input.empty()) {
      close(child.input);
      child.input = -1;
    }
    pollfd fds[3] = {
        {child.input, POLLOUT, 0}, {child.output, POLLIN, 0}, {child.errors, POLLIN, 0}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    if (fds[0].revents != 0) {
      ssize_t n = write(child.input, input.data(), std::min<std::size_t>(input.size(), 65536));
      if (n > 0) {
        input.erase(0, static_cast<std::size_t>(n));
      } else if (errno != EAGAIN) {
        input.clear();  // it stopped reading
      }
    }
    int* ends[2] = {&child.output, &child.errors};
    std::string* texts[2] = {&run.out, &run.err};
    for (int i = 0; i < 2; ++i) {
      if (fds[i + 1].revents == 0) continue;
      char buffer[65536];
      ssize_t n = read(*ends[i], buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(*ends[i]);
        *ends[i] = -1;
      }
    }
  }
  return true;
}

bool never(const finished_run&) { return false; }

// Waits for the child to end; kills it if it has not ended within the time limit.
void finish(child_process& child, finished_run& run) {
  for (int* fd : {&child.input, &child.output, &child.errors}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
  int status = 0;
  rusage usage{};
  while (wait4(child.pid, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the program did not end";
      kill(child.pid, SIGKILL);
      wait4(child.pid, &status, 0, &usage);
      break;
    }
    usleep(1000);
  }
  run.peak_kib = usage.ru_maxrss;
  auto seconds = [](timeval t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
}

finished_run run_program(std::string input, input_kind in = input_kind::pipe,
                         output_kind out = output_kind::pipe,
                         const std::vector<std::string>& args = {}, const char* file = nullptr,
                         const std::vector<std::string>& wrapper = {},
                         char* const* environment = nullptr) {
  finished_run run;
  child_process child = start(in, out, args, file, wrapper, environment);
  EXPECT_TRUE(pump(child, input, run, never)) << "the program hung";
  finish(child, run);
  return run;
}

class ProcessTest : public testing::Test {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
};

TEST_F(ProcessTest, TranscriptAndStatus) {
  finished_run run = run_program("7\n9 abc\n0x6\n");
  // 9 is taken, then " abc" is no number and the rest of its line is dropped.
  EXPECT_EQ(MENU + INVALID + MENU + INVALID + MENU + INVALID + MENU, run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.exit_status);
}

TEST_F(ProcessTest, ArgumentsAreIgnored) {
  finished_run run = run_program("6\n", input_kind::pipe, output_kind::pipe, {"--help", "7"});
  EXPECT_EQ(MENU, run.out);
  EXPECT_EQ(0, run.exit_status);
}

TEST_F(ProcessTest, InputWithoutSixEndsCleanly) {
  for (const std::string input : {"", "7\n8\n", "abc"}) {
    SCOPED_TRACE(testing::PrintToString(input));
    finished_run run = run_program(input);
    EXPECT_TRUE(run.out.ends_with(MENU + "\n"));
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, run.exit_status);
  }
}

// The system's own words for `error`, as a message line ends them.
std::string reason(int error) { return std::string(std::strerror(error)) + "\n"; }

struct failure_case {
  input_kind in;
  output_kind out;
  std::string message;
};

TEST_F(ProcessTest, StreamFailuresAreReported) {
  for (const failure_case& c : {
           failure_case{input_kind::pipe, output_kind::full_device,
                        "people-menu: write error: " + reason(ENOSPC)},
           failure_case{input_kind::pipe, output_kind::closed,
                        "people-menu: write error: " + reason(EBADF)},
           failure_case{input_kind::closed, output_kind::pipe,
                        "people-menu: read error: " + reason(EBADF)},
           failure_case{input_kind::directory, output_kind::pipe,
                        "people-menu: read error: " + reason(EISDIR)},
       }) {
    SCOPED_TRACE(c.message);
    finished_run run = run_program("6\n", c.in, c.out);
    EXPECT_EQ(c.message, run.err);
    EXPECT_EQ(1, run.exit_status);
    // A read error comes after the prompt is out.
    if (c.out == output_kind::pipe) {
      EXPECT_EQ(MENU, run.out);
    }
  }
}

// Some file systems report a failed write only when the file is closed: that is a write error
// too, after choice 6 and at the end of the input alike. strace makes the close fail.
TEST_F(ProcessTest, FailedCloseOfStandardOutputIsAWriteError) {
  if (under_a_tool()) GTEST_SKIP() << "strace would trace the tool";
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  std::vector<std::string> strace = {"strace", "-qq",         "-o", "/dev/null",
                                     "-e",     "trace=close", "-e", "inject=close:error=EIO"};
#ifdef PEOPLE_MENU_SANITIZED
  // LeakSanitizer cannot run under ptrace; the other checks can.
  strace.insert(strace.end(), {"-E", "ASAN_OPTIONS=detect_leaks=0"});
#endif
  for (const std::string input : {"6\n", ""}) {
    SCOPED_TRACE(testing::PrintToString(input));
    char path[] = "/tmp/people-menu-out-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::vector<std::string> wrapper = strace;
    wrapper.insert(wrapper.end(), {"-P", path});
    finished_run run = run_program(input, input_kind::pipe, output_kind::file, {}, path, wrapper);
    std::string written(MENU.size() + 2, '\0');
    ssize_t size = pread(fd, written.data(), written.size(), 0);
    close(fd);
    unlink(path);
    written.resize(static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
    EXPECT_EQ(input.empty() ? MENU + "\n" : MENU, written);
    EXPECT_EQ("people-menu: write error: " + reason(EIO), run.err);
    EXPECT_EQ(1, run.exit_status);
  }
}

// With SIGPIPE ignored, as a parent may leave it, a reader that goes away is a write error.
TEST_F(ProcessTest, GoneReaderWithSigpipeIgnoredIsAWriteError) {
  finished_run run = run_program("6\n", input_kind::pipe, output_kind::pipe_without_reader, {},
                                 nullptr, {"/bin/sh", "-c", "trap '' PIPE && exec \"$0\" \"$@\""});
  EXPECT_EQ(0, run.signal);
  EXPECT_EQ("people-menu: write error: " + reason(EPIPE), run.err);
  EXPECT_EQ(1, run.exit_status);
}

TEST_F(ProcessTest, GoneReaderEndsItThroughSigpipe) {
  finished_run run = run_program("6\n", input_kind::pipe, output_kind::pipe_without_reader);
  EXPECT_EQ(SIGPIPE, run.signal);
  EXPECT_EQ("", run.err);
}

// Takes over the just started child's input, keeping it open with nothing in it, then reads the
// child's output until the first prompt and checks that the child is waiting for a choice.
testing::AssertionResult await_first_prompt(child_process& child, finished_run& run, int& input) {
  input = child.input;
  child.input = -1;
  std::string nothing;
  if (!pump(child, nothing, run, [](const finished_run& r) { return r.out == MENU; })) {
    return testing::AssertionFailure() << "no prompt; got " << testing::PrintToString(run.out);
  }
  if (waitpid(child.pid, nullptr, WNOHANG) != 0) {
    return testing::AssertionFailure() << "it ended instead of waiting for a choice";
  }
  return testing::AssertionSuccess();
}

// A script that waits for the prompt before answering must see it while the program waits.
TEST_F(ProcessTest, PromptArrivesBeforeTheProgramWaits) {
  child_process child = start(input_kind::pipe, output_kind::pipe, {});
  finished_run run;
  int input = -1;
  ASSERT_TRUE(await_first_prompt(child, run, input));
  std::string nothing;

  std::string answer = "7\n";
  ASSERT_EQ(2, write(input, answer.data(), answer.size()));
  ASSERT_TRUE(pump(child, nothing, run,
                   [](const finished_run& r) { return r.out == MENU + INVALID + MENU; }))
      << "got " << testing::PrintToString(run.out);

  answer = "6\n";
  ASSERT_EQ(2, write(input, answer.data(), answer.size()));
  ASSERT_TRUE(pump(child, nothing, run, never));
  close(input);
  finish(child, run);
  EXPECT_EQ(MENU + INVALID + MENU, run.out);
  EXPECT_EQ(0, run.exit_status);
}

// Standard input with nothing yet to read, and standard output that is full, are waited on even
// when their descriptors do not wait by themselves, without spinning, and their end is still
// seen.
TEST_F(ProcessTest, NonBlockingStreamsAreWaitedOn) {
  for (bool ends_with_six : {true, false}) {
    SCOPED_TRACE(ends_with_six ? "ends with 6" : "ends without 6");
    child_process child = start(input_kind::nonblocking_pipe, output_kind::nonblocking_pipe, {});
    finished_run run;
    int input = -1;
    ASSERT_TRUE(await_first_prompt(child, run, input));
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // Far more output than a pipe holds, all written before anything is read from the pipe.
    std::string answers;
    for (int i = 0; i < 2000; ++i) answers += "7\n";
    if (ends_with_six) answers += "6\n";
    ASSERT_EQ(static_cast<ssize_t>(answers.size()), write(input, answers.data(), answers.size()));
    close(input);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::string nothing;
    ASSERT_TRUE(pump(child, nothing, run, never));
    finish(child, run);
    std::size_t dialogue = 2001 * MENU.size() + 2000 * INVALID.size();
    EXPECT_EQ(ends_with_six ? dialogue : dialogue + 1, run.out.size());
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, run.exit_status);
    // Two seconds of waiting; a spin would spend most of them on the CPU. A tool that runs the
    // program spends CPU time of its own.
    if (!under_a_tool()) {
      EXPECT_LT(run.cpu_seconds, 0.1);
    }
  }
}

// A script gets the output in a few large writes, a person at a terminal each text at once.
TEST_F(ProcessTest, PipeOutputIsWrittenInLargePieces) {
  if (under_a_tool()) GTEST_SKIP() << "the tool makes writes of its own";
  child_process child = start(input_kind::pipe, output_kind::pipe, {});
  finished_run run;
  int input = -1;
  ASSERT_TRUE(await_first_prompt(child, run, input));
  EXPECT_EQ(1, writes_so_far(child.pid));

  std::string answers;
  for (int i = 0; i < 1000; ++i) answers += "7\n";
  ASSERT_EQ(static_cast<ssize_t>(answers.size()), write(input, answers.data(), answers.size()));
  std::string nothing;
  ASSERT_TRUE(pump(child, nothing, run, [](const finished_run& r) {
    return r.out.size() == 1001 * MENU.size() + 1000 * INVALID.size();
  }));
  // 1,000 messages and menus take about 280 KiB: a few full buffers and the rest before the read
  // that waits.
  long writes = writes_so_far(child.pid);
  EXPECT_GE(writes, 2);
  EXPECT_LE(writes, 6);
  close(input);
  ASSERT_TRUE(pump(child, nothing, run, never));
  finish(child, run);
  EXPECT_EQ(0, run.exit_status);
}

// The program's buffers are not on its stack: it runs in as little stack as a minimal program.
// The kernel puts the environment's strings on that stack too, so the program gets a small one of
// its own, whatever the environment of the tests.
TEST_F(ProcessTest, RunsUnderASmallStackLimit) {
  if (under_a_tool()) GTEST_SKIP() << "the tool needs a stack of its own";
#ifdef PEOPLE_MENU_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs a stack of its own";
#endif
  const std::string limit = "16";
  // A minimal program runs in it.
  ASSERT_EQ(
      0,
      std::system(
          ("env -i PATH=/usr/bin:/bin /bin/sh -c 'ulimit -s " + limit + " && /bin/true'").c_str()));
  char path[] = "PATH=/usr/bin:/bin";
  char* const environment[] = {path, nullptr};
  finished_run run =
      run_program("7\n6\n", input_kind::pipe, output_kind::pipe, {}, nullptr,
                  {"/bin/sh", "-c", "ulimit -s " + limit + " && exec \"$0\" \"$@\""}, environment);
  EXPECT_EQ(MENU + INVALID + MENU, run.out);
  EXPECT_EQ(0, run.signal);
  EXPECT_EQ(0, run.exit_status);
}

struct hostile_case {
  const char* what;
  std::string input;
  std::string expected_out;
};

TEST_F(ProcessTest, HostileInputGetsTheDialogue) {
  std::string high_bytes;
  for (int byte = 0x80; byte <= 0xFF; ++byte) high_bytes += static_cast<char>(byte);
  for (const hostile_case& c : {
           hostile_case{"NUL bytes", std::string(5, '\0') + "\n6\n", MENU + INVALID + MENU},
           hostile_case{"bytes 0x80 to 0xFF", high_bytes + "\n6\n", MENU + INVALID + MENU},
           hostile_case{"carriage-return line ends", "7\r\n8\r\n6\r\n",
                        MENU + INVALID + MENU + INVALID + MENU},
           hostile_case{"a million blank lines", std::string(1000000, '\n') + "6\n", MENU},
           hostile_case{"a million blank lines, no 6", std::string(1000000, '\n'), MENU + "\n"},
       }) {
    SCOPED_TRACE(c.what);
    finished_run run = run_program(c.input);
    EXPECT_EQ(c.expected_out, run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, run.exit_status);
  }
}

TEST_F(ProcessTest, RandomBytesGetTheDialogue) {
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string input(1 << 20, '\0');
  for (char& c : input) c = static_cast<char>(byte(random));
  input.erase(std::remove(input.begin(), input.end(), '6'), input.end());

  finished_run run = run_program(input);
  EXPECT_TRUE(is_run_of_menus(run.out, true));
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.exit_status);
}

// A gigabyte on one line is read in the memory that "6" takes. The file is sparse: its line is
// zero bytes that take no disk.
TEST_F(ProcessTest, GigabyteLineInFixedMemory) {
  if (under_a_tool()) GTEST_SKIP() << "too slow under a checking tool";
  char path[] = "/tmp/people-menu-line-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string tail = "\n6\n";
  ASSERT_EQ(0, ftruncate(fd, off_t{1} << 30));
  ASSERT_EQ(static_cast<ssize_t>(tail.size()),
            pwrite(fd, tail.data(), tail.size(), off_t{1} << 30));

  finished_run small = run_program("6\n");
  finished_run huge = run_program("", input_kind::file, output_kind::pipe, {}, path);
  close(fd);
  unlink(path);
  EXPECT_EQ(MENU + INVALID + MENU, huge.out);
  EXPECT_EQ(0, huge.exit_status);
  EXPECT_LE(huge.peak_kib, small.peak_kib + 1024);
}

}  // namespace
