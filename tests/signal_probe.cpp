// Whether this system delivers a signal to a thread blocked in read(2) and lets that thread join
// the one that sent it: one thread waits until the main thread is seen blocked in its read of a
// byte, signals it, waits until the signal was caught and gives it the byte; the main thread joins
// it. It uses none of the program's code. Exit status 0 if all went well, 1 if the join failed,
// 2 if a step could not be taken or seen within 20 seconds.
//
// Under qemu-i386 7.2 (Debian 12) the join fails with EDEADLK ("Resource deadlock avoided"), as
// if the main thread were joining itself, while it passes natively and under qemu for every other
// target: the emulator does not restore the thread's own pointer after the signal handler. The
// tests that signal a blocked thread are skipped where this probe fails (tests/CMakeLists.txt).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr std::size_t PROBED_SIZE = 1;
int fds[2];
pthread_t waiting;
std::string waiting_task;
std::atomic<bool> caught = false;

void catch_signal(int /*signal*/) { caught = true; }

std::string proc_file(const std::string& name) {
  std::ifstream file("/proc/" + waiting_task + "/" + name);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Whether the main thread sleeps in its read (known by its descriptor and size: under an
// emulator the call's number is the host's).
bool sleeps_in_read() {
  std::string stat = proc_file("stat");
  std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || stat.compare(name_end, 3, ") S") != 0) return false;
  unsigned long fd = 0;
  unsigned long size = 0;
  return std::sscanf(proc_file("syscall").c_str(), "%*d %lx %*x %lx", &fd, &size) == 2 &&
         fd == static_cast<unsigned long>(fds[0]) && size == PROBED_SIZE;
}

template <typename Seen>
bool seen_within_limit(Seen seen) {
  for (int ms = 0; ms < 20000; ++ms) {
    if (seen()) return true;
    usleep(1000);
  }
  return false;
}

// Gives the byte in any case, so that the main thread's read ends.
void* send(void* /*argument*/) {
  bool seen = seen_within_limit(sleeps_in_read) && pthread_kill(waiting, SIGUSR1) == 0 &&
              seen_within_limit([] { return caught.load(); });
  bool given = write(fds[1], "x", 1) == 1;
  return seen && given ? nullptr : fds;
}

}  // namespace

int main() {
  struct sigaction action = {};
  action.sa_handler = catch_signal;
  // The signal reaches the main thread even where whatever started the configure blocked it.
  sigset_t probed;
  sigemptyset(&probed);
  sigaddset(&probed, SIGUSR1);
  if (sigaction(SIGUSR1, &action, nullptr) != 0 || pipe(fds) != 0 ||
      pthread_sigmask(SIG_UNBLOCK, &probed, nullptr) != 0) {
    return 2;
  }
  waiting = pthread_self();
  waiting_task = "self/task/" + std::to_string(gettid());
  pthread_t sender;
  if (pthread_create(&sender, nullptr, send, nullptr) != 0) return 2;
  char byte = 0;
  while (read(fds[0], &byte, PROBED_SIZE) != 1) {
  }
  void* sent = nullptr;
  if (pthread_join(sender, &sent) != 0) return 1;
  return sent == nullptr ? 0 : 2;
}
