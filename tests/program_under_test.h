#pragma once
// How the tests that run the built program start it, and what they read of it from outside.

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

// Long enough for any run here on a loaded machine; a run past it is a hang.
inline constexpr auto TIME_LIMIT = std::chrono::seconds(20);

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
    auto deadline = std::chrono::steady_clock::now() + TIME_LIMIT;
    int status = 0;
    while (wait4(pid_, &status, WNOHANG, &usage) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the program did not end";
        kill(pid_, SIGKILL);
        wait4(pid_, &status, 0, &usage);
        break;
      }
      usleep(1000);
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

// `args` as execv and posix_spawn take them: pointers into `args`, which must outlive them, ended
// by a null pointer.
inline std::vector<char*> as_argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// Whether the program runs under a tool, whose own work shows in its CPU time, writes and stack.
inline bool under_a_tool() { return std::getenv("PEOPLE_MENU_UNDER") != nullptr; }

// Whether process `pid` is blocked in a read(2) of its standard input, as the kernel shows it
// (/proc/PID/syscall). Under a tool or an emulator the system calls seen are the tool's own, and
// this is false.
inline bool waits_for_input(pid_t pid) {
  if (under_a_tool()) return false;
  std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/syscall").c_str(), "r");
  if (file == nullptr) return false;
  long number = -1;
  unsigned long fd = 1;
  bool blocked = std::fscanf(file, "%ld %lx", &number, &fd) == 2;
  std::fclose(file);
  return blocked && number == SYS_read && fd == STDIN_FILENO;
}

// The count of write(2) calls that process `pid` has made so far, or -1 if it cannot be read.
inline long writes_so_far(pid_t pid) {
  std::FILE* io = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
  if (io == nullptr) return -1;
  long count = -1;
  char name[32];
  long value = 0;
  while (std::fscanf(io, "%31s %ld", name, &value) == 2) {
    if (std::strcmp(name, "syscw:") == 0) count = value;
  }
  std::fclose(io);
  return count;
}
