#include "standard_streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "error_message.h"

namespace {

// Returns true if the call failing with errno should be made again: it was interrupted, or the
// descriptor was left non-blocking by whoever shares it and has now become ready.
bool should_retry(int fd, short event) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd ready = {.fd = fd, .events = event, .revents = 0};
  return poll(&ready, 1, -1) >= 0 || errno == EINTR;
}

std::ptrdiff_t read_standard_input(void* /*context*/, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t count = read(STDIN_FILENO, buffer, size);
    if (count >= 0 || !should_retry(STDIN_FILENO, POLLIN)) return count;
  }
}

std::ptrdiff_t write_standard_output(void* /*context*/, const char* data, std::size_t size) {
  for (;;) {
    ssize_t count = write(STDOUT_FILENO, data, size);
    if (count >= 0 || !should_retry(STDOUT_FILENO, POLLOUT)) return count;
  }
}

}  // namespace

input_source standard_input() { return {.read = read_standard_input, .context = nullptr}; }

output_sink standard_output() { return {.write = write_standard_output, .context = nullptr}; }

bool standard_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

void report_error(std::string_view what, int error) {
  char message[256];
  std::size_t size = compose_error_message(message, what, std::strerror(error), "\n");
  // Nothing is left to tell if standard error cannot be written either.
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, message, size);
}
