// Whether this system delivers a signal to a thread blocked in read(2) and lets that thread join
// the one that sent it: one thread signals the main thread while it waits for a byte, then gives
// it one; the main thread joins it. It uses none of the program's code. Exit status 0 if all went
// well.
//
// Under qemu-i386 7.2 (Debian 12) the join fails with EDEADLK ("Resource deadlock avoided"), as
// if the main thread were joining itself, while it passes natively and under qemu for every other
// target: the emulator does not restore the thread's own pointer after the signal handler. The
// tests that signal a blocked thread are skipped where this probe fails (tests/CMakeLists.txt).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

int fds[2];
pthread_t waiting;

void ignore_signal(int /*signal*/) {}

void* send(void* /*argument*/) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pthread_kill(waiting, SIGUSR1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return write(fds[1], "x", 1) == 1 ? nullptr : fds;
}

}  // namespace

int main() {
  struct sigaction action = {};
  action.sa_handler = ignore_signal;
  if (sigaction(SIGUSR1, &action, nullptr) != 0 || pipe(fds) != 0) return 2;
  waiting = pthread_self();
  pthread_t sender;
  if (pthread_create(&sender, nullptr, send, nullptr) != 0) return 2;
  char byte = 0;
  while (read(fds[0], &byte, 1) != 1) {
  }
  return pthread_join(sender, nullptr) == 0 ? 0 : 1;
}
