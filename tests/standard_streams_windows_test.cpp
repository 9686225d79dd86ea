// The Windows streams over real pipes: how a pipe's end reads, the console's Ctrl-Z line, line
// ends written as CR LF, and a reader that has gone away.
#include "standard_streams_windows.h"

// <windows.h> must not define min and max as macros, which would break std::min; MinGW's C++
// library asks for that already, other compilers' do not.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "error_message.h"
#include "fake_streams.h"
#include "menu_loop.h"
#include "standard_streams.h"

namespace {

struct anonymous_pipe {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;

  anonymous_pipe() { EXPECT_NE(0, CreatePipe(&read_end, &write_end, nullptr, 1 << 16)); }
  ~anonymous_pipe() {
    close_read_end();
    close_write_end();
  }
  void close_read_end() {
    if (read_end != nullptr) CloseHandle(read_end);
    read_end = nullptr;
  }
  void close_write_end() {
    if (write_end != nullptr) CloseHandle(write_end);
    write_end = nullptr;
  }
  void put(const std::string& bytes) const {
    DWORD written = 0;
    ASSERT_NE(
        0, WriteFile(write_end, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(bytes.size(), written);
  }
  std::string take_all() {
    close_write_end();
    std::string bytes;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &count, nullptr) != 0 && count > 0) {
      bytes.append(buffer, count);
    }
    return bytes;
  }
};

// Reads once from `source`; returns what it gave, or "<end>" or "<error>".
std::string read_once(input_source source) {
  char buffer[256];
  error_number error = 0;
  std::ptrdiff_t count = source.read(source.context, buffer, sizeof buffer, error);
  if (count == 0) return "<end>";
  if (count < 0) return "<error>";
  return {buffer, static_cast<std::size_t>(count)};
}

// On Windows a pipe ends with ERROR_BROKEN_PIPE once its writer has gone: the normal end.
TEST(WindowsInput, PipeWhoseWriterHasGoneEndsTheInput) {
  anonymous_pipe pipe;
  pipe.put("7\n");
  pipe.close_write_end();
  handle_source source{.handle = pipe.read_end, .console = false};
  EXPECT_EQ("7\n", read_once(source.source()));
  EXPECT_EQ("<end>", read_once(source.source()));

  // The whole dialogue then ends as at the end of any input.
  anonymous_pipe again;
  again.put("7\n");
  again.close_write_end();
  handle_source input{.handle = again.read_end, .console = false};
  fake_sink sink;
  auto out = make_output(sink);
  auto in = make_input(input.source(), out.get());
  EXPECT_EQ(menu_outcome::input_ended, run_dialogue(*in, *out));
}

TEST(WindowsInput, FailedReadKeepsTheSystemsError) {
  handle_source source{.handle = INVALID_HANDLE_VALUE, .console = false};
  input_source input = source.source();
  char buffer[16];
  error_number error = 0;
  EXPECT_EQ(-1, input.read(input.context, buffer, sizeof buffer, error));
  EXPECT_EQ(win32_error_number(ERROR_INVALID_HANDLE), error);
}

// Standard input is looked at when it is asked for: a pipe there is no console, so a Ctrl-Z line
// from it is text.
TEST(WindowsInput, StandardInputFindsNoConsoleInAPipe) {
  anonymous_pipe pipe;
  HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, pipe.read_end);
  input_source input = standard_input();
  SetStdHandle(STD_INPUT_HANDLE, saved);
  pipe.put("\x1a\r\n");
  EXPECT_EQ("\x1a\r\n", read_once(input));
}

struct console_case {
  bool console;
  std::vector<std::string> lines;     // each arrives in a read of its own, as a console gives them
  std::vector<std::string> expected;  // what each read gives
};

// On a console, a line that is only Ctrl-Z ends the input; anywhere else 0x1A is a byte.
TEST(WindowsInput, CtrlZLineEndsConsoleInputOnly) {
  for (const console_case& c : {
           console_case{true, {"\x1a\r\n"}, {"<end>"}},
           console_case{true, {"\x1a\n"}, {"<end>"}},
           console_case{true, {"1\r\n", "\x1a\r\n"}, {"1\r\n", "<end>"}},
           console_case{true, {"\x1a"}, {"<end>"}},
           console_case{true, {"ab\x1a\r\n"}, {"ab\x1a\r\n"}},
           console_case{true, {"1", "\x1a\r\n"}, {"1", "\x1a\r\n"}},
           console_case{true,
                        {"\x1a"
                         "6\r\n"},
                        {"\x1a"
                         "6\r\n"}},
           console_case{false, {"\x1a\r\n"}, {"\x1a\r\n"}},
           console_case{false, {"\x1a\n"}, {"\x1a\n"}},
           console_case{false, {"\x1a"}, {"\x1a"}},
       }) {
    SCOPED_TRACE(testing::Message()
                 << "console " << c.console << ", " << testing::PrintToString(c.lines));
    anonymous_pipe pipe;
    handle_source source{.handle = pipe.read_end, .console = c.console};
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      pipe.put(c.lines[i]);
      EXPECT_EQ(c.expected[i], read_once(source.source()));
    }
  }
}

TEST(WindowsOutput, LineEndsAreWrittenAsCrLf) {
  anonymous_pipe pipe;
  handle_sink sink{.handle = pipe.write_end};
  output_sink out = sink.sink();
  const std::string text = "\nMenu\n\nEnter: ";
  error_number error = 0;
  EXPECT_EQ(static_cast<std::ptrdiff_t>(text.size()),
            out.write(out.context, text.data(), text.size(), error));
  EXPECT_EQ("\r\nMenu\r\n\r\nEnter: ", pipe.take_all());
}

// Output far larger than what the sink translates at once, through the output buffer, arrives
// whole, in order and with every line end translated.
TEST(WindowsOutput, LargeOutputArrivesWholeWithCrLf) {
  char path[MAX_PATH];
  char folder[MAX_PATH];
  ASSERT_NE(0U, GetTempPathA(MAX_PATH, folder));
  ASSERT_NE(0U, GetTempFileNameA(folder, "pm", 0, path));
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);

  std::string text;
  std::string expected;
  for (int i = 0; text.size() < 3 * OUTPUT_BUFFER_SIZE; ++i) {
    std::string line = std::to_string(i) + (i % 3 == 0 ? "\n\n" : "\n");
    text += line;
    for (char c : line) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  handle_sink sink{.handle = file};
  auto out = make_output(sink.sink());
  EXPECT_TRUE(write_text(*out, text));
  EXPECT_TRUE(write_text(*out, "end\n"));
  EXPECT_TRUE(flush_output(*out));
  expected += "end\r\n";

  std::string written(expected.size() + 1, '\0');
  DWORD count = 0;
  ASSERT_NE(INVALID_SET_FILE_POINTER, SetFilePointer(file, 0, nullptr, FILE_BEGIN));
  ASSERT_NE(0, ReadFile(file, written.data(), static_cast<DWORD>(written.size()), &count, nullptr));
  written.resize(count);
  CloseHandle(file);
  EXPECT_EQ(expected.size(), written.size());
  EXPECT_TRUE(expected == written) << "the bytes written differ";
}

TEST(WindowsOutput, GoneReaderIsAWriteErrorWithTheSystemsCode) {
  anonymous_pipe pipe;
  pipe.close_read_end();
  handle_sink sink{.handle = pipe.write_end};
  output_sink out = sink.sink();
  error_number error = 0;
  EXPECT_EQ(-1, out.write(out.context, "6\n", 2, error));
  EXPECT_EQ(win32_error_number(ERROR_NO_DATA), error);
}

// Closing standard output closes its handle; a failed close is handed back with the system's code.
TEST(WindowsOutput, CloseOfStandardOutputIsChecked) {
  anonymous_pipe pipe;
  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE closed = pipe.write_end;
  SetStdHandle(STD_OUTPUT_HANDLE, closed);
  error_number first = close_standard_output();
  pipe.write_end = nullptr;
  error_number second = close_standard_output();
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  EXPECT_EQ(0, first);
  EXPECT_EQ(win32_error_number(ERROR_INVALID_HANDLE), second);
}

// A pipe, a file and the null device are no consoles: input from them keeps its Ctrl-Z bytes and
// output to them is buffered.
TEST(WindowsConsole, PipesFilesAndTheNullDeviceAreNoConsoles) {
  anonymous_pipe pipe;
  EXPECT_FALSE(handle_is_console(pipe.read_end));
  EXPECT_FALSE(handle_is_console(pipe.write_end));
  HANDLE null_device = CreateFileA("NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, null_device);
  EXPECT_FALSE(handle_is_console(null_device));
  CloseHandle(null_device);
  char folder[MAX_PATH];
  char path[MAX_PATH];
  ASSERT_NE(0U, GetTempPathA(MAX_PATH, folder));
  ASSERT_NE(0U, GetTempFileNameA(folder, "pm", 0, path));
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  EXPECT_FALSE(handle_is_console(file));
  CloseHandle(file);
  // The test's own standard output is a pipe or a file, never a console, under a test runner.
  EXPECT_FALSE(standard_output_is_terminal());
}

// What the program writes to standard error for a failure with `error`.
std::string reported(const char* what, error_number error) {
  anonymous_pipe pipe;
  HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, pipe.write_end);
  char reason[256];
  EXPECT_EQ(0, report_error(standard_error(), what, describe_error(error, reason)));
  SetStdHandle(STD_ERROR_HANDLE, saved);
  return pipe.take_all();
}

// The system's own words for `code`, as FormatMessage gives them, up to their first line end.
std::string system_words(DWORD code) {
  char text[256];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, sizeof text, nullptr);
  std::string words(text, length);
  return words.substr(0, words.find_first_of("\r\n"));
}

// A Win32 code is described in the system's words, a C errno value in the C library's; either way
// the message is one line, ended by CR LF once.
TEST(WindowsErrors, ReportNamesTheRightReason) {
  // ERROR_INVALID_FUNCTION is 1, what reading a directory gives; as an errno value 1 is EPERM.
  std::string words = system_words(ERROR_INVALID_FUNCTION);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ("people-menu: read error: " + words + "\r\n",
            reported("read error", win32_error_number(ERROR_INVALID_FUNCTION)));
  EXPECT_EQ("people-menu: write error: " + system_words(ERROR_NO_DATA) + "\r\n",
            reported("write error", win32_error_number(ERROR_NO_DATA)));
  EXPECT_EQ("people-menu: write error: " + std::string(std::strerror(ENOSPC)) + "\r\n",
            reported("write error", ENOSPC));
  // Numbers that are no code and no errno value, the lowest one too, whose negation would overflow.
  for (error_number error : {win32_error_number(0x7fffffff), error_number{INT64_MIN},
                             -error_number{MAXDWORD} - 1, error_number{INT64_MAX}}) {
    SCOPED_TRACE(error);
    EXPECT_EQ("people-menu: write error: unknown error\r\n", reported("write error", error));
  }
}

// Every 32-bit code, those with the top bit set too, has a negative error number of its own, which
// gives the code back.
TEST(WindowsErrors, EveryCodeHasItsOwnNegativeNumber) {
  for (unsigned long code : {1UL, 0x7fffffffUL, 0x80000000UL, 0x80070005UL, 0xffffffffUL}) {
    SCOPED_TRACE(code);
    error_number error = win32_error_number(code);
    EXPECT_LT(error, 0);
    EXPECT_EQ(code, static_cast<unsigned long>(-error));
  }
  EXPECT_NE(win32_error_number(0x80000005UL), win32_error_number(5));
  // E_ACCESSDENIED is described by the system as its Win32 code is.
  EXPECT_EQ("people-menu: write error: " + system_words(0x80070005UL) + "\r\n",
            reported("write error", win32_error_number(0x80070005UL)));
}

}  // namespace
