#include "standard_streams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Returns true if the call on `fd` that failed with errno should be made again: it was
// interrupted, or the descriptor was left non-blocking by whoever shares it and has now become
// ready. If not, errno tells why.
bool should_retry(int fd, short event) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd ready = {.fd = fd, .events = event, .revents = 0};
  return poll(&ready, 1, -1) >= 0 || errno == EINTR;
}

std::ptrdiff_t read_standard_input(void* /*context*/, char* buffer, std::size_t size,
                                   error_number& error) {
  for (;;) {
    ssize_t count = read(STDIN_FILENO, buffer, size);
    if (count >= 0) return count;
    if (!should_retry(STDIN_FILENO, POLLIN)) break;
  }
  error = errno;
  return -1;
}

std::ptrdiff_t write_descriptor(int fd, const char* data, std::size_t size, error_number& error) {
  for (;;) {
    ssize_t count = write(fd, data, size);
    if (count >= 0) return count;
    if (!should_retry(fd, POLLOUT)) break;
  }
  error = errno;
  return -1;
}

std::ptrdiff_t write_standard_output(void* /*context*/, const char* data, std::size_t size,
                                     error_number& error) {
  return write_descriptor(STDOUT_FILENO, data, size, error);
}

std::ptrdiff_t write_standard_error(void* /*context*/, const char* data, std::size_t size,
                                    error_number& error) {
  return write_descriptor(STDERR_FILENO, data, size, error);
}

}  // namespace

input_source standard_input() { return {.read = read_standard_input, .context = nullptr}; }

output_sink standard_output() { return {.write = write_standard_output, .context = nullptr}; }

output_sink standard_error() { return {.write = write_standard_error, .context = nullptr}; }

bool standard_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

error_number close_standard_output() { return close(STDOUT_FILENO) == 0 ? 0 : errno; }

std::string_view describe_error(error_number error, char (&/*buffer*/)[256]) {
  // Only errno values come from these streams.
  if (error <= 0 || error > INT_MAX) return "unknown error";
  return std::strerror(static_cast<int>(error));
}
