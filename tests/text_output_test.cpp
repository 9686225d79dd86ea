#include "text_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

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
  for (std::size_t size : sink.writes) EXPECT_LE(size, 3 * OUTPUT_BUFFER_SIZE + 1);
}

TEST(TextOutput, FirstErrorIsKept) {
  fake_sink sink{.fail_after = 3, .error = ENOSPC};
  auto out = make_output(sink);
  EXPECT_TRUE(write_text(*out, "abcdef"));
  EXPECT_FALSE(flush_output(*out));
  EXPECT_EQ(ENOSPC, out->error);
  sink.error = EIO;
  EXPECT_FALSE(write_text(*out, "g"));
  EXPECT_FALSE(flush_output(*out));
  EXPECT_EQ(ENOSPC, out->error);
  EXPECT_EQ("abc", sink.written);
}

}  // namespace
