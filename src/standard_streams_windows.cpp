#include "standard_streams_windows.h"

// <windows.h> must not define min and max as macros, which would break std::min; MinGW's C++
// library asks for that already, other compilers' do not.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "error_message.h"
#include "standard_streams.h"

namespace {

constexpr char CTRL_Z = '\x1a';

// A console returns one line a read, and it may refuse very large reads.
constexpr DWORD MAX_CONSOLE_READ = 16 * 1024;

HANDLE as_handle(void* handle) { return static_cast<HANDLE>(handle); }

std::ptrdiff_t fail_with(DWORD code, error_number& error) {
  error = win32_error_number(code);
  return -1;
}

// Reads at most `size` bytes. A pipe whose writer has gone is the end of the input, as a read of
// nothing is: on Windows that is how a pipe normally ends.
std::ptrdiff_t read_handle(void* context, char* buffer, std::size_t size, error_number& error) {
  auto& self = *static_cast<handle_source*>(context);
  DWORD wanted = size < MAXDWORD ? static_cast<DWORD>(size) : MAXDWORD;
  if (self.console && wanted > MAX_CONSOLE_READ) wanted = MAX_CONSOLE_READ;
  DWORD count = 0;
  if (ReadFile(as_handle(self.handle), buffer, wanted, &count, nullptr) == 0) {
    DWORD code = GetLastError();
    return code == ERROR_BROKEN_PIPE ? 0 : fail_with(code, error);
  }
  if (count == 0) return 0;
  if (self.console && self.at_line_start && buffer[0] == CTRL_Z &&
      (count == 1 || buffer[1] == '\r' || buffer[1] == '\n')) {
    return 0;
  }
  self.at_line_start = buffer[count - 1] == '\n';
  return static_cast<std::ptrdiff_t>(count);
}

// Writes all of `data`; returns false, with `error` set, if that failed.
bool write_whole(HANDLE handle, const char* data, std::size_t size, error_number& error) {
  while (size > 0) {
    DWORD written = 0;
    if (WriteFile(handle, data, static_cast<DWORD>(size), &written, nullptr) == 0) {
      fail_with(GetLastError(), error);
      return false;
    }
    if (written == 0) {
      // Nothing taken and no error: going on would spin.
      error = EIO;
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// Takes up to HANDLE_SINK_CHUNK bytes of `data` and writes them with every "\n" as "\r\n".
std::ptrdiff_t write_handle(void* context, const char* data, std::size_t size,
                            error_number& error) {
  auto& self = *static_cast<handle_sink*>(context);
  std::size_t taken = std::min(size, HANDLE_SINK_CHUNK);
  std::size_t used = 0;
  for (std::size_t i = 0; i < taken; ++i) {
    if (data[i] == '\n') self.translated[used++] = '\r';
    self.translated[used++] = data[i];
  }
  if (!write_whole(as_handle(self.handle), self.translated, used, error)) return -1;
  return static_cast<std::ptrdiff_t>(taken);
}

// The system's own words for a Win32 error code, without the line end it comes with, and without
// carriage returns: the sink that writes them puts one before every line feed.
std::string_view describe(DWORD code, char (&text)[256]) {
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, sizeof text, nullptr);
  char* end = std::remove(text, text + length, '\r');
  std::string_view reason = without_trailing_space({text, static_cast<std::size_t>(end - text)});
  return reason.empty() ? "unknown error" : reason;
}

}  // namespace

input_source handle_source::source() { return {.read = read_handle, .context = this}; }

output_sink handle_sink::sink() { return {.write = write_handle, .context = this}; }

error_number win32_error_number(unsigned long code) { return -static_cast<error_number>(code); }

bool handle_is_console(void* handle) {
  DWORD mode = 0;
  return GetConsoleMode(as_handle(handle), &mode) != 0;
}

input_source standard_input() {
  static handle_source input;
  HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  input = handle_source{.handle = handle, .console = handle_is_console(handle)};
  return input.source();
}

output_sink standard_output() {
  static handle_sink output;
  output.handle = GetStdHandle(STD_OUTPUT_HANDLE);
  return output.sink();
}

output_sink standard_error() {
  static handle_sink errors;
  errors.handle = GetStdHandle(STD_ERROR_HANDLE);
  return errors.sink();
}

bool standard_output_is_terminal() { return handle_is_console(GetStdHandle(STD_OUTPUT_HANDLE)); }

error_number close_standard_output() {
  return CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE)) != 0 ? 0 : win32_error_number(GetLastError());
}

std::string_view describe_error(error_number error, char (&buffer)[256]) {
  // Compared before it is negated: the negation of the lowest number would overflow.
  if (error < 0 && error >= -error_number{MAXDWORD}) {
    return describe(static_cast<DWORD>(-error), buffer);
  }
  if (error > 0 && error <= INT_MAX) return std::strerror(static_cast<int>(error));
  return "unknown error";
}
