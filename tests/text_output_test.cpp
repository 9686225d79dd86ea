#include "text_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "fake_streams.h"

namespace {

TEST(TextOutput, HeldUntilFlushedUnlessInteractive) {
  fake_sink sink;
  auto out = make_output(sink);
  EXPECT_TRUE(write_text(*out, "ab"));
  EXPECT_TRUE(write_text(*out, "cd"));
  EXPECT_EQ("", sink.written);
  EXPECT_TRUE(flush_output(*out));
  EXPECT_EQ("abcd", sink.written);
  EXPECT_TRUE(flush_output(*out));
  EXPECT_EQ(1U, sink.writes.size());

  fake_sink terminal;
  out = make_output(terminal, true);
  EXPECT_TRUE(write_text(*out, "ab"));
  EXPECT_EQ("ab", terminal.written);
}

TEST(TextOutput, TextsOfAnySizeArriveWholeAndInOrder) {
  fake_sink sink;
  auto out = make_output(sink);
  std::string expected;
  for (std::size_t size : {std::size_t{10}, OUTPUT_BUFFER_SIZE - 5, std::size_t{6},
                           OUTPUT_BUFFER_SIZE, 3 * OUTPUT_BUFFER_SIZE + 1, std::size_t{1}}) {
    std::string text(size, static_cast<char>('a' + expected.size() % 26));
    EXPECT_TRUE(write_text(*out, text));
    expected += text;
  }
  EXPECT_TRUE(flush_output(*out));
  EXPECT_EQ(expected, sink.written);
  // What is held goes out in one write when the next text would not fit; the text larger than
  // the buffer is passed straight on, in one write of its own, not copied through the buffer.
  EXPECT_EQ((std::vector<std::size_t>{10, OUTPUT_BUFFER_SIZE - 5, 6, OUTPUT_BUFFER_SIZE,
                                      3 * OUTPUT_BUFFER_SIZE + 1, 1}),
            sink.writes);
}

// A sink may take less than it is given; the rest is offered again until all of it is taken.
TEST(TextOutput, PartialWritesAreCarriedOn) {
  for (bool interactive : {false, true}) {
    SCOPED_TRACE(interactive);
    fake_sink sink{.piece = 3};
    auto out = make_output(sink, interactive);
    EXPECT_TRUE(write_text(*out, "abcdefgh"));
    EXPECT_TRUE(flush_output(*out));
    EXPECT_EQ("abcdefgh", sink.written);
    EXPECT_EQ((std::vector<std::size_t>{3, 3, 2}), sink.writes);
  }
}

// A sink that fails says why. One that breaks its contract is an I/O error: taking nothing (which
// would spin), claiming more than it was given (which would wrap the count), or failing without a
// reason (which would leave none to report). Either way nothing more is written.
TEST(TextOutput, BrokenSinkIsAnIoError) {
  struct broken_case {
    std::ptrdiff_t result;
    int error;
    int reported;
  };
  for (const broken_case& c :
       {broken_case{-1, EPIPE, EPIPE}, broken_case{-1, ENOSPC, ENOSPC}, broken_case{0, 0, EIO},
        broken_case{0, ENOSPC, EIO}, broken_case{-1, 0, EIO}, broken_case{5, 0, EIO},
        broken_case{PTRDIFF_MAX, 0, EIO}, broken_case{-2, ENOSPC, ENOSPC}}) {
    SCOPED_TRACE(testing::Message() << c.result << ", errno " << c.error);
    fake_sink sink{.error = c.error, .result = c.result};
    auto out = make_output(sink);
    EXPECT_TRUE(write_text(*out, "abcd"));
    EXPECT_FALSE(flush_output(*out));
    EXPECT_EQ(c.reported, out->error);
    sink.result.reset();
    EXPECT_FALSE(write_text(*out, "e"));
    EXPECT_FALSE(flush_output(*out));
    EXPECT_EQ("", sink.written);
  }
}

// The first error is kept, whatever its number (a negative one is a system's own code), and once
// there is one nothing more is written or buffered: not even a text that fits, and not a text that
// would need a flush to make room.
TEST(TextOutput, FirstErrorIsKept) {
  for (int error : {ENOSPC, EPERM, -1}) {
    SCOPED_TRACE(error);
    fake_sink sink{.fail_after = 3, .error = error};
    auto out = make_output(sink);
    EXPECT_TRUE(write_text(*out, "abcdef"));
    EXPECT_FALSE(flush_output(*out));
    EXPECT_EQ(error, out->error);
    sink.error = EIO;
    EXPECT_FALSE(write_text(*out, "g"));
    EXPECT_EQ(0U, out->used);
    EXPECT_FALSE(write_text(*out, std::string(OUTPUT_BUFFER_SIZE, 'h')));
    EXPECT_FALSE(flush_output(*out));
    EXPECT_EQ(error, out->error);
    EXPECT_EQ("abc", sink.written);
  }
}

// A text that does not fit beside what is held needs a flush first; when that fails, the text is
// neither buffered nor written.
TEST(TextOutput, FailedFlushForRoomFailsTheText) {
  for (std::size_t size : {OUTPUT_BUFFER_SIZE - 2, OUTPUT_BUFFER_SIZE, OUTPUT_BUFFER_SIZE + 1}) {
    SCOPED_TRACE(size);
    fake_sink sink{.fail_after = 0, .error = EPIPE};
    auto out = make_output(sink);
    EXPECT_TRUE(write_text(*out, "abc"));
    EXPECT_FALSE(write_text(*out, std::string(size, 'x')));
    EXPECT_EQ(EPIPE, out->error);
    EXPECT_EQ(0U, out->used);
    EXPECT_EQ("", sink.written);
  }
}

}  // namespace
