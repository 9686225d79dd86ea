#pragma once

#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <string>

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
