#pragma once
// How the tests that run the built program start it, and what they read of it from outside.

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "watching.h"

// A started program, which ends when this does: still running then, it is killed and reaped, so
// that no program outlives its test, however the test ends (a failed assertion included).
class started_program {
 public:
  started_program() = default;
  explicit started_program(pid_t pid) : pid_(pid) {}
  ~started_program() { kill_now(); }
  started_program(const started_program&) = delete;
  started_program& operator=(const started_program&) = delete;

  pid_t pid() const { return pid_; }

  // Holds `pid` from now on, ending the program held before.
  void hold(pid_t pid) {
    kill_now();
    pid_ = pid;
  }

  // Kills the program at once, if it still runs, and reaps it.
  void kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Waits for the program to end, and kills it if it has not within the time limit, which fails
  // the test. Returns its wait status, with what it used in `usage`; -1 if it was reaped before.
  int wait_for_end(rusage& usage) {
    if (pid_ <= 0) return -1;
    int status = 0;
    if (!seen_within_limit([&] { return wait4(pid_, &status, WNOHANG, &usage) != 0; })) {
      ADD_FAILURE() << "the program did not end";
      kill(pid_, SIGKILL);
      wait4(pid_, &status, 0, &usage);
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
};

// Whether `seen`, what a program has written so far, can still become `expected`.
inline bool can_become(const std::string& seen, const std::string& expected) {
  return expected.starts_with(seen);
}

// A failure that shows where `seen` departs from `expected`.
inline testing::AssertionResult departs(const std::string& seen, const std::string& expected) {
  std::size_t at = 0;
  while (at < seen.size() && at < expected.size() && seen[at] == expected[at]) ++at;
  std::size_t from = at < 40 ? 0 : at - 40;
  return testing::AssertionFailure()
         << "the output departs from what is expected at byte " << at << " of " << seen.size()
         << ": got " << testing::PrintToString(seen.substr(from, 80)) << ", expected "
         << testing::PrintToString(expected.substr(from, 80)) << " (from byte " << from << ")";
}

// The command that runs the program: PEOPLE_MENU_UNDER, if set, names a tool to run it under,
// such as "valgrind --error-exitcode=99" or an emulator; `wrapper`, if not empty, a command that
// runs the rest.
inline std::vector<std::string> command_line(const std::vector<std::string>& extra_args = {},
                                             const std::vector<std::string>& wrapper = {}) {
  std::vector<std::string> args = wrapper;
  if (const char* under = std::getenv("PEOPLE_MENU_UNDER")) {
    std::istringstream words(under);
    for (std::string word; words >> word;) args.push_back(word);
  }
  args.push_back(PEOPLE_MENU_PATH);
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  return args;
}

// `args` as execv takes them: pointers into `args`, which must outlive them, ended by a null
// pointer.
inline std::vector<char*> as_argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// Runs `argv` in a child between fork and exec, with `environment`, as a program started from a
// shell begins, whatever this test process has set for itself (SIGPIPE ignored, say): with the
// default disposition of every signal and an empty signal mask. Nothing that allocates or locks,
// as in the child of a process with threads.
[[noreturn]] inline void exec_as_any_program(char* const argv[],
                                             char* const environment[] = environ) {
  // Through the system call, not sigaction: the C library's refuses the two signals it keeps for
  // itself, and a parent's posix_spawn (ninja's, which starts ctest) leaves those ignored. The
  // kernel's record of an action all zeros is the default disposition, with no flags and an empty
  // mask, however an architecture lays it out; its mask is 64 bits on every Linux target here.
  // SIGKILL and SIGSTOP refuse, and keep their default.
  const unsigned long kernel_action[8] = {};
  for (int number = 1; number < NSIG; ++number) {
    syscall(SYS_rt_sigaction, number, kernel_action, nullptr, sizeof(std::uint64_t));
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execvpe(argv[0], argv, environment);
  _exit(127);
}

// The signals that process `pid` blocks and ignores, as the kernel shows them, and what they are
// for a program started as any program is: none.
inline std::string blocked_and_ignored_signals(pid_t pid) {
  std::istringstream status(proc_file(std::to_string(pid), "status"));
  std::string lines;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigBlk:") || line.starts_with("SigIgn:")) lines += line + "\n";
  }
  return lines;
}
inline const std::string DEFAULT_SIGNALS = "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n";

// While it lives, this process ignores SIGPIPE, SIGINT, SIGHUP and SIGQUIT and blocks SIGUSR1 and
// SIGTERM, as a parent that its children must not take after might.
class unusual_signals {
 public:
  unusual_signals() {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &saved_mask_);
  }
  ~unusual_signals() { pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr); }
  unusual_signals(const unusual_signals&) = delete;
  unusual_signals& operator=(const unusual_signals&) = delete;

 private:
  signal_action pipe_{SIGPIPE, SIG_IGN};
  signal_action interrupt_{SIGINT, SIG_IGN};
  signal_action hangup_{SIGHUP, SIG_IGN};
  signal_action quit_{SIGQUIT, SIG_IGN};
  sigset_t saved_mask_{};
};

// Whether the program runs under a tool, whose own work shows in its CPU time, writes and stack.
inline bool under_a_tool() { return std::getenv("PEOPLE_MENU_UNDER") != nullptr; }

// The system call that process `pid` sleeps in (see `sleeping_call`). Under a tool or an emulator
// the calls seen are the tool's own, and this is always none.
inline std::optional<system_call> program_sleeping_call(pid_t pid) {
  if (under_a_tool()) return std::nullopt;
  return sleeping_call(std::to_string(pid));
}

// Whether process `pid` waits in a read(2) of its standard input.
inline bool waits_for_input(pid_t pid) {
  std::optional<system_call> call = program_sleeping_call(pid);
  return call && call->number == SYS_read && call->args[0] == STDIN_FILENO;
}

// Whether process `pid` waits in poll(2) or ppoll(2) with no time limit, as for a stream that
// does not wait by itself; one that polls with a time limit comes back without being asked.
inline bool waits_in_poll(pid_t pid) {
  std::optional<system_call> call = program_sleeping_call(pid);
  if (!call) return false;
#ifdef SYS_poll
  if (call->number == SYS_poll) return static_cast<int>(call->args[2]) == -1;
#endif
  return call->number == SYS_ppoll && call->args[2] == 0;
}

// The count of write(2) calls that process `pid` has made so far, or -1 if it cannot be read.
inline long writes_so_far(pid_t pid) {
  std::string io = proc_file(std::to_string(pid), "io");
  std::size_t at = io.find("syscw: ");
  return at == std::string::npos ? -1 : std::atol(io.c_str() + at + 7);
}

// A non-blocking pipe is one whose reads or writes fail with EAGAIN instead of waiting, as a
// parent sharing it may have set. A terminal is a pseudo-terminal that the program has for its
// controlling terminal, as a person's at a terminal is.
enum class input_kind { pipe, nonblocking_pipe, closed, directory, file, terminal };
enum class output_kind {
  pipe,
  nonblocking_pipe,
  full_device,
  closed,
  pipe_without_reader,
  file,
  terminal
};

// A program started with pipes or a terminal to it, all of which it ends with: killed and reaped
// if it still runs, its descriptors closed.
struct child_process {
  descriptor input;     // our end of its standard input, if a pipe
  descriptor output;    // our end of its standard output, if a pipe
  descriptor errors;    // our end of its standard error
  descriptor terminal;  // our end of its terminal, if it has one
  started_program program;
};

// How a test starts the program: its standard streams, its arguments, and what runs it.
struct start_options {
  input_kind in = input_kind::pipe;
  output_kind out = output_kind::pipe;
  std::vector<std::string> args;       // after the program's name
  const char* file = nullptr;          // read for input_kind::file, written for output_kind::file
  std::vector<std::string> wrapper;    // a command that runs the program, its name and arguments
  char* const* environment = nullptr;  // the program's, or null for this process's own
};

// Why no pseudo-terminal can be opened here (a build root may have no /dev/pts), or empty if one
// can.
inline std::string no_terminal() {
  int controller = -1;
  int device = -1;
  if (openpty(&controller, &device, nullptr, nullptr, nullptr) != 0) return std::strerror(errno);
  close(controller);
  close(device);
  return {};
}

inline void make_pipe(int fds[2]) { ASSERT_EQ(0, pipe2(fds, O_CLOEXEC)) << std::strerror(errno); }

// In a started child: makes descriptor `target` the file at `path`, opened with `flags`.
inline void open_as(int target, const char* path, int flags) {
  int fd = open(path, flags | O_CLOEXEC);
  if (fd < 0) _exit(127);
  if (fd == target) {
    fcntl(target, F_SETFD, 0);
  } else {
    dup2(fd, target);
    close(fd);
  }
}

// Starts the program in `child`, as `options` say.
inline void start(child_process& child, const start_options& options = {}) {
  const auto& [in, out, extra_args, file, wrapper, environment] = options;
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int device = -1;
  make_pipe(err_pipe);
  switch (in) {
    case input_kind::pipe:
    case input_kind::nonblocking_pipe:
      make_pipe(in_pipe);
      // Our end never blocks: a child busy writing what we have not yet read must not stall us.
      fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
      if (in == input_kind::nonblocking_pipe) fcntl(in_pipe[0], F_SETFL, O_NONBLOCK);
      break;
    default:
      break;
  }
  switch (out) {
    case output_kind::pipe:
    case output_kind::nonblocking_pipe:
    case output_kind::pipe_without_reader:
      make_pipe(out_pipe);
      if (out == output_kind::nonblocking_pipe) fcntl(out_pipe[1], F_SETFL, O_NONBLOCK);
      if (out == output_kind::pipe_without_reader) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
      }
      break;
    default:
      break;
  }
  if (in == input_kind::terminal || out == output_kind::terminal) {
    int controller = -1;
    EXPECT_EQ(0, openpty(&controller, &device, nullptr, nullptr, nullptr)) << std::strerror(errno);
    fcntl(controller, F_SETFD, FD_CLOEXEC);
    fcntl(device, F_SETFD, FD_CLOEXEC);
    child.terminal = controller;
  }

  std::vector<std::string> args = command_line(extra_args, wrapper);
  std::vector<char*> argv = as_argv(args);
  // Not posix_spawn: the C library's leaves its own signals ignored in the program it starts.
  pid_t pid = fork();
  if (pid == 0) {
    // Our ends are closed on exec; each of the child's is made its standard stream.
    dup2(err_pipe[1], STDERR_FILENO);
    if (device >= 0) {
      setsid();
      ioctl(device, TIOCSCTTY, 0);
    }
    switch (in) {
      case input_kind::pipe:
      case input_kind::nonblocking_pipe:
        dup2(in_pipe[0], STDIN_FILENO);
        break;
      case input_kind::closed:
        close(STDIN_FILENO);
        break;
      case input_kind::directory:
        open_as(STDIN_FILENO, "/", O_RDONLY | O_DIRECTORY);
        break;
      case input_kind::file:
        open_as(STDIN_FILENO, file, O_RDONLY);
        break;
      case input_kind::terminal:
        dup2(device, STDIN_FILENO);
        break;
    }
    switch (out) {
      case output_kind::pipe:
      case output_kind::nonblocking_pipe:
      case output_kind::pipe_without_reader:
        dup2(out_pipe[1], STDOUT_FILENO);
        break;
      case output_kind::full_device:
        open_as(STDOUT_FILENO, "/dev/full", O_WRONLY);
        break;
      case output_kind::closed:
        close(STDOUT_FILENO);
        break;
      case output_kind::file:
        open_as(STDOUT_FILENO, file, O_WRONLY | O_TRUNC);
        break;
      case output_kind::terminal:
        dup2(device, STDOUT_FILENO);
        break;
    }
    exec_as_any_program(argv.data(), environment != nullptr ? environment : environ);
  }
  EXPECT_GE(pid, 0) << std::strerror(errno);
  if (pid > 0) child.program.hold(pid);

  for (int fd : {in_pipe[0], out_pipe[1], err_pipe[1], device}) {
    if (fd >= 0) close(fd);
  }
  child.input = in_pipe[1];
  child.output = out_pipe[0];
  child.errors = err_pipe[0];
}

// How a run ended, and what it wrote to pipes.
struct finished_run {
  int exit_status = -1;  // or -1 if it was killed
  int signal = 0;        // that killed it, or 0
  long peak_kib = 0;     // its peak resident memory
  std::string out;
  std::string err;
};

// Closes the child's pipes and waits for it to end (killing it if it has not within the time
// limit); fills in how it ended and what it used.
inline void finish(child_process& child, finished_run& run) {
  child.input.close();
  child.output.close();
  child.errors.close();
  rusage usage{};
  int status = child.program.wait_for_end(usage);
  run.peak_kib = usage.ru_maxrss;
  if (status != -1 && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (status != -1 && WIFSIGNALED(status)) run.signal = WTERMSIG(status);
}
