#pragma once
// How the tests that run the built program start it, and what they read of it from outside.

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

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
