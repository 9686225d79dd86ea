// Runs the built program as a child process, as a script or a shell would.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialogue_texts.h"
#include "program_under_test.h"

namespace {

// Far more than any run here writes; a run that writes more would write without end.
constexpr std::size_t OUTPUT_LIMIT = std::size_t{16} << 20;

// What a pump reads for: the end of the child's output, or standard output being `expected`
// (`until_expected`). Either way, once standard output can no longer become `expected` (if set),
// it is wrong.
struct awaited {
  std::optional<std::string> expected;
  bool until_expected = false;
};

// Output read to its end, whatever it is.
awaited to_the_end() { return {}; }

// Output read to its end, which must be `expected`.
awaited ends_as(const std::string& expected) { return {expected, false}; }

// Output read until it is `expected`.
awaited until_output(const std::string& expected) { return {expected, true}; }

// Reads once from each of the child's output streams that `ready` finds readable (or ended).
void read_ready(child_process& child, finished_run& run, const pollfd (&ready)[2]) {
  descriptor* ends[2] = {&child.output, &child.errors};
  std::string* texts[2] = {&run.out, &run.err};
  for (int i = 0; i < 2; ++i) {
    if (ready[i].revents == 0) continue;
    char buffer[65536];
    ssize_t n = read(ends[i]->get(), buffer, sizeof buffer);
    if (n > 0) {
      texts[i]->append(buffer, static_cast<std::size_t>(n));
    } else {
      ends[i]->close();
    }
  }
}

// Gathers the child's output until both its output streams end, or until standard output is what
// `awaited` waits for. If `input` is not null, feeds it to the child and then closes its input;
// otherwise leaves its input alone. Fails, and kills the child, as soon as standard output can no
// longer become what is expected, or the child waits for input that it will not be given before
// its output is what is awaited; if that has not come within the time limit; or once the child has
// written more than OUTPUT_LIMIT bytes.
testing::AssertionResult pump(child_process& child, finished_run& run, const awaited& awaited,
                              std::string* input = nullptr) {
  // A failed pump ends the child at once: what it would still do is of no interest.
  auto failure = [&child] {
    child.program.kill_now();
    return testing::AssertionFailure();
  };
  const std::optional<std::string>& expected = awaited.expected;
  return watch(
      [&](int wait_ms) -> verdict {
        if (child.output.get() < 0 && child.errors.get() < 0) {
          if (expected && !can_become(run.out, *expected)) return departs(run.out, *expected);
          if (awaited.until_expected && run.out != *expected) {
            return departs(run.out, *expected) << " (its output ended first)";
          }
          return testing::AssertionSuccess();
        }
        if (expected && !can_become(run.out, *expected)) {
          return failure() << departs(run.out, *expected).message();
        }
        if (awaited.until_expected && run.out == *expected) return testing::AssertionSuccess();
        if (run.out.size() + run.err.size() > OUTPUT_LIMIT) {
          // Dropped, so that the test's own comparisons fail quickly instead of printing megabytes.
          run.out.clear();
          run.err.clear();
          return failure() << "the program wrote without end: more than " << OUTPUT_LIMIT
                           << " bytes";
        }
        if (input != nullptr && child.input.get() >= 0 && input->empty()) child.input.close();
        bool feeding = input != nullptr && !input->empty();
        pollfd feed = {feeding ? child.input.get() : -1, POLLOUT, 0};
        pollfd outputs[2] = {{child.output.get(), POLLIN, 0}, {child.errors.get(), POLLIN, 0}};
        pollfd fds[3] = {feed, outputs[0], outputs[1]};
        int ready = poll(fds, 3, wait_ms);
        if (ready < 0 && errno != EINTR) return failure() << "poll: " << std::strerror(errno);
        if (fds[0].revents != 0) {
          ssize_t n =
              write(child.input.get(), input->data(), std::min<std::size_t>(input->size(), 65536));
          if (n > 0) {
            input->erase(0, static_cast<std::size_t>(n));
          } else if (errno != EAGAIN) {
            input->clear();  // it stopped reading
          }
        }
        outputs[0].revents = fds[1].revents;
        outputs[1].revents = fds[2].revents;
        read_ready(child, run, outputs);
        // Nothing more to give it and nothing more came: if the child now waits for input,
        // everything it wrote before is in the pipes, and it will write no more.
        if (ready != 0 || feeding || !waits_for_input(child.program.pid())) return std::nullopt;
        for (auto [end, text] : {std::pair{&child.output, &run.out}, {&child.errors, &run.err}}) {
          if (end->get() >= 0 && !take_held(end->get(), *text)) end->close();
        }
        if (awaited.until_expected && run.out == *expected) return testing::AssertionSuccess();
        return failure() << "the program waits for input, having written "
                         << testing::PrintToString(run.out.substr(0, 2000))
                         << (expected ? " of " + testing::PrintToString(*expected) : std::string());
      },
      [&] { return failure() << "the program hung"; });
}

// Runs the program on `input` to its end. If `expected_out` is set, standard output must be it:
// checked as it arrives, so that the run stops at the first wrong byte, and at the end.
finished_run run_program(std::string input, const std::optional<std::string>& expected_out,
                         const start_options& options = {}) {
  finished_run run;
  child_process child;
  start(child, options);
  EXPECT_TRUE(pump(child, run, expected_out ? ends_as(*expected_out) : to_the_end(), &input));
  finish(child, run);
  if (expected_out) {
    EXPECT_EQ(*expected_out, run.out);
  }
  return run;
}

// Each test ignores SIGPIPE, so that a child gone early cannot kill it, and afterwards leaves
// SIGPIPE as it found it.
class ProcessTest : public testing::Test {
 private:
  signal_action sigpipe_{SIGPIPE, SIG_IGN};
};

TEST_F(ProcessTest, TranscriptAndStatus) {
  // 9 is taken, then " abc" is no number and the rest of its line is dropped.
  finished_run run =
      run_program("7\n9 abc\n0x6\n", MENU + INVALID + MENU + INVALID + MENU + INVALID + MENU);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.exit_status);
}

TEST_F(ProcessTest, ArgumentsAreIgnored) {
  finished_run run = run_program("6\n", MENU, {.args = {"--help", "7"}});
  EXPECT_EQ(0, run.exit_status);
}

TEST_F(ProcessTest, InputWithoutSixEndsCleanly) {
  struct ending_case {
    std::string input;
    std::string expected_out;
  };
  for (const ending_case& c : {
           ending_case{"", MENU + "\n"},
           ending_case{"7\n8\n", MENU + INVALID + MENU + INVALID + MENU + "\n"},
           ending_case{"abc", MENU + INVALID + MENU + "\n"},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    finished_run run = run_program(c.input, c.expected_out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, run.exit_status);
  }
}

// The system's own words for `error`, as a message line ends them.
std::string reason(int error) { return std::string(std::strerror(error)) + "\n"; }

struct failure_case {
  input_kind in;
  output_kind out;
  std::string message;
};

TEST_F(ProcessTest, StreamFailuresAreReported) {
  for (const failure_case& c : {
           failure_case{input_kind::pipe, output_kind::full_device,
                        "people-menu: write error: " + reason(ENOSPC)},
           failure_case{input_kind::pipe, output_kind::closed,
                        "people-menu: write error: " + reason(EBADF)},
           failure_case{input_kind::closed, output_kind::pipe,
                        "people-menu: read error: " + reason(EBADF)},
           failure_case{input_kind::directory, output_kind::pipe,
                        "people-menu: read error: " + reason(EISDIR)},
       }) {
    SCOPED_TRACE(c.message);
    // A read error comes after the prompt is out.
    std::optional<std::string> expected_out;
    if (c.out == output_kind::pipe) expected_out = MENU;
    finished_run run = run_program("6\n", expected_out, {.in = c.in, .out = c.out});
    EXPECT_EQ(c.message, run.err);
    EXPECT_EQ(1, run.exit_status);
  }
}

// A write or close that fails in a way no ordinary file shows, made to fail by strace: a write
// that takes nothing and says nothing, and a close that fails (some file systems report a failed
// write only then). Each is a write error, after choice 6 and at the end of the input alike.
TEST_F(ProcessTest, InjectedFailuresAreWriteErrors) {
  if (under_a_tool()) GTEST_SKIP() << "strace would trace the tool";
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  struct injected_case {
    std::string call;
    std::string fault;  // strace's injection
    std::string input;
    std::string written;  // what reaches the file
    int error;
  };
  for (const injected_case& c : {
           injected_case{"close", "error=EIO", "6\n", MENU, EIO},
           injected_case{"close", "error=EIO", "", MENU + "\n", EIO},
           injected_case{"write", "retval=0:when=1", "6\n", "", EIO},
           injected_case{"write", "retval=0:when=1", "", "", EIO},
       }) {
    SCOPED_TRACE(c.call + ":" + c.fault + " on " + testing::PrintToString(c.input));
    char path[] = "/tmp/people-menu-out-XXXXXX";
    descriptor file(mkstemp(path));
    ASSERT_GE(file.get(), 0) << std::strerror(errno);
    // Only the calls on that file are traced and made to fail.
    std::vector<std::string> strace = {"strace", "-qq",
                                       "-o",     "/dev/null",
                                       "-P",     path,
                                       "-e",     "trace=" + c.call,
                                       "-e",     "inject=" + c.call + ":" + c.fault};
#ifdef PEOPLE_MENU_SANITIZED
    // LeakSanitizer cannot run under ptrace; the other checks can.
    strace.insert(strace.end(), {"-E", "ASAN_OPTIONS=detect_leaks=0"});
#endif
    finished_run run = run_program(c.input, std::nullopt,
                                   {.out = output_kind::file, .file = path, .wrapper = strace});
    std::string written(MENU.size() + 2, '\0');
    ssize_t size = pread(file.get(), written.data(), written.size(), 0);
    unlink(path);
    written.resize(static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
    EXPECT_EQ(c.written, written);
    EXPECT_EQ("people-menu: write error: " + reason(c.error), run.err);
    EXPECT_EQ(1, run.exit_status);
  }
}

// With SIGPIPE ignored, as a parent may leave it, a reader that goes away is a write error.
TEST_F(ProcessTest, GoneReaderWithSigpipeIgnoredIsAWriteError) {
  finished_run run =
      run_program("6\n", std::nullopt,
                  {.out = output_kind::pipe_without_reader,
                   .wrapper = {"/bin/sh", "-c", "trap '' PIPE && exec \"$0\" \"$@\""}});
  EXPECT_EQ(0, run.signal);
  EXPECT_EQ("people-menu: write error: " + reason(EPIPE), run.err);
  EXPECT_EQ(1, run.exit_status);
}

TEST_F(ProcessTest, GoneReaderEndsItThroughSigpipe) {
  finished_run run = run_program("6\n", std::nullopt, {.out = output_kind::pipe_without_reader});
  EXPECT_EQ(SIGPIPE, run.signal);
  EXPECT_EQ("", run.err);
}

// Reads the just started child's output until the first prompt, its input kept open with
// nothing in it, and checks that the child is then waiting for a choice.
testing::AssertionResult await_first_prompt(child_process& child, finished_run& run) {
  testing::AssertionResult prompted = pump(child, run, until_output(MENU));
  if (!prompted) return prompted;
  if (waitpid(child.program.pid(), nullptr, WNOHANG) != 0) {
    return testing::AssertionFailure() << "it ended instead of waiting for a choice";
  }
  return testing::AssertionSuccess();
}

// A script that waits for the prompt before answering must see it while the program waits.
TEST_F(ProcessTest, PromptArrivesBeforeTheProgramWaits) {
  child_process child;
  start(child);
  finished_run run;
  ASSERT_TRUE(await_first_prompt(child, run));
  ASSERT_TRUE(write_all(child.input.get(), "7\n"));
  ASSERT_TRUE(pump(child, run, until_output(MENU + INVALID + MENU)));
  ASSERT_TRUE(write_all(child.input.get(), "6\n"));
  ASSERT_TRUE(pump(child, run, ends_as(MENU + INVALID + MENU)));
  finish(child, run);
  EXPECT_EQ(MENU + INVALID + MENU, run.out);
  EXPECT_EQ(0, run.exit_status);
}

// A program these tests start begins as from a shell, whatever signals this process ignores or
// blocks. The program itself changes none, and exec keeps them: the kernel shows them as they
// were at its start.
TEST_F(ProcessTest, ProgramStartsWithDefaultSignals) {
  if (under_a_tool()) GTEST_SKIP() << "the kernel would show the tool's signals";
  unusual_signals unusual;
  child_process child;
  start(child);
  finished_run run;
  ASSERT_TRUE(await_first_prompt(child, run));
  EXPECT_EQ(DEFAULT_SIGNALS, blocked_and_ignored_signals(child.program.pid()));
  ASSERT_TRUE(write_all(child.input.get(), "6\n"));
  ASSERT_TRUE(pump(child, run, ends_as(MENU)));
  finish(child, run);
  EXPECT_EQ(0, run.exit_status);
}

// `count` invalid choices' worth of dialogue: the first menu, then a message and a menu each.
std::string invalid_answers_dialogue(int count) {
  std::string dialogue = MENU;
  for (int i = 0; i < count; ++i) dialogue += INVALID + MENU;
  return dialogue;
}

// Standard input with nothing yet to read, and standard output that is full, are waited on even
// when their descriptors do not wait by themselves: in poll, with no time limit, which a program
// that spins or comes back now and then is never seen in. Their end is still seen. (Under a tool
// the program's own calls cannot be seen; the dialogue is still checked.)
TEST_F(ProcessTest, NonBlockingStreamsAreWaitedOn) {
  for (bool ends_with_six : {true, false}) {
    SCOPED_TRACE(ends_with_six ? "ends with 6" : "ends without 6");
    child_process child;
    start(child, {.in = input_kind::nonblocking_pipe, .out = output_kind::nonblocking_pipe});
    finished_run run;
    ASSERT_TRUE(await_first_prompt(child, run));
    pid_t pid = child.program.pid();
    if (!under_a_tool()) {
      ASSERT_TRUE(seen_within_limit([pid] { return waits_in_poll(pid); }))
          << "it does not wait for input in poll";
    }

    // Far more output than a pipe holds, all written before anything is read from the pipe.
    std::string answers;
    for (int i = 0; i < 2000; ++i) answers += "7\n";
    if (ends_with_six) answers += "6\n";
    ASSERT_TRUE(write_all(child.input.get(), answers));
    child.input.close();
    // Its input holds the rest and its end, so that a wait in poll now is one for room in the
    // output, which nothing reads yet. (The write above has woken it from the wait for input.)
    if (!under_a_tool()) {
      ASSERT_TRUE(seen_within_limit([pid] { return waits_in_poll(pid); }))
          << "it does not wait for room in poll";
    }
    std::string dialogue = invalid_answers_dialogue(2000);
    if (!ends_with_six) dialogue += "\n";
    ASSERT_TRUE(pump(child, run, ends_as(dialogue)));
    finish(child, run);
    EXPECT_EQ(dialogue, run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, run.exit_status);
  }
}

// A script gets the output in a few large writes, a person at a terminal each text at once.
TEST_F(ProcessTest, PipeOutputIsWrittenInLargePieces) {
  if (under_a_tool()) GTEST_SKIP() << "the tool makes writes of its own";
  child_process child;
  start(child);
  finished_run run;
  ASSERT_TRUE(await_first_prompt(child, run));
  EXPECT_EQ(1, writes_so_far(child.program.pid()));

  std::string answers;
  for (int i = 0; i < 1000; ++i) answers += "7\n";
  ASSERT_TRUE(write_all(child.input.get(), answers));
  ASSERT_TRUE(pump(child, run, until_output(invalid_answers_dialogue(1000))));
  // 1,000 messages and menus take about 280 KiB: a few full buffers and the rest before the read
  // that waits.
  long writes = writes_so_far(child.program.pid());
  EXPECT_GE(writes, 2);
  EXPECT_LE(writes, 6);
  child.input.close();
  ASSERT_TRUE(pump(child, run, ends_as(invalid_answers_dialogue(1000) + "\n")));
  finish(child, run);
  EXPECT_EQ(0, run.exit_status);
}

// The program's buffers are not on its stack: it runs in as little stack as a minimal program.
// The kernel puts the environment's strings on that stack too, so the program gets a small one of
// its own, whatever the environment of the tests.
TEST_F(ProcessTest, RunsUnderASmallStackLimit) {
  if (under_a_tool()) GTEST_SKIP() << "the tool needs a stack of its own";
#ifdef PEOPLE_MENU_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs a stack of its own";
#endif
  const std::string limit = "16";
  // A minimal program runs in it, where the system lets it: where not, there is nothing to compare.
  if (std::system(("env -i PATH=/usr/bin:/bin /bin/sh -c 'ulimit -s " + limit + " && /bin/true'")
                      .c_str()) != 0) {
    GTEST_SKIP() << "/bin/true itself cannot run with a stack of " << limit << " KiB here";
  }
  char path[] = "PATH=/usr/bin:/bin";
  char* const environment[] = {path, nullptr};
  finished_run run =
      run_program("7\n6\n", MENU + INVALID + MENU,
                  {.wrapper = {"/bin/sh", "-c", "ulimit -s " + limit + " && exec \"$0\" \"$@\""},
                   .environment = environment});
  EXPECT_EQ(0, run.signal);
  EXPECT_EQ(0, run.exit_status);
}

struct hostile_case {
  const char* what;
  std::string input;
  std::string expected_out;
};

TEST_F(ProcessTest, HostileInputGetsTheDialogue) {
  std::string high_bytes;
  for (int byte = 0x80; byte <= 0xFF; ++byte) high_bytes += static_cast<char>(byte);
  for (const hostile_case& c : {
           hostile_case{"NUL bytes", std::string(5, '\0') + "\n6\n", MENU + INVALID + MENU},
           hostile_case{"bytes 0x80 to 0xFF", high_bytes + "\n6\n", MENU + INVALID + MENU},
           hostile_case{"carriage-return line ends", "7\r\n8\r\n6\r\n",
                        MENU + INVALID + MENU + INVALID + MENU},
           hostile_case{"a million blank lines", std::string(1000000, '\n') + "6\n", MENU},
           hostile_case{"a million blank lines, no 6", std::string(1000000, '\n'), MENU + "\n"},
       }) {
    SCOPED_TRACE(c.what);
    finished_run run = run_program(c.input, c.expected_out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, run.exit_status);
  }
}

TEST_F(ProcessTest, RandomBytesGetTheDialogue) {
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string input(1 << 20, '\0');
  for (char& c : input) c = static_cast<char>(byte(random));
  input.erase(std::remove(input.begin(), input.end(), '6'), input.end());

  finished_run run = run_program(input, std::nullopt);
  EXPECT_TRUE(is_run_of_menus(run.out, closed_by::line_end));
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.exit_status);
}

// A gigabyte on one line is read in the memory that "6" takes. The file is sparse: its line is
// zero bytes that take no disk.
TEST_F(ProcessTest, GigabyteLineInFixedMemory) {
  if (under_a_tool()) GTEST_SKIP() << "too slow under a checking tool";
  char path[] = "/tmp/people-menu-line-XXXXXX";
  descriptor file(mkstemp(path));
  ASSERT_GE(file.get(), 0) << std::strerror(errno);
  const std::string tail = "\n6\n";
  ASSERT_EQ(0, ftruncate(file.get(), off_t{1} << 30));
  ASSERT_EQ(static_cast<ssize_t>(tail.size()),
            pwrite(file.get(), tail.data(), tail.size(), off_t{1} << 30));

  finished_run small = run_program("6\n", MENU);
  finished_run huge =
      run_program("", MENU + INVALID + MENU, {.in = input_kind::file, .file = path});
  unlink(path);
  EXPECT_EQ(0, huge.exit_status);
  EXPECT_LE(huge.peak_kib, small.peak_kib + 1024);
}

}  // namespace
