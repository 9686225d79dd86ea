#pragma once
// How the tests that run the built program start it, and what they read of it from outside.

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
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
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  // SIGKILL, SIGSTOP and the signals that the C library keeps for itself refuse, and keep theirs.
  for (int number = 1; number < NSIG; ++number) sigaction(number, &default_action, nullptr);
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
