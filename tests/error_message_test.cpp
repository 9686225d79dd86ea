#include "error_message.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fake_streams.h"

namespace {

struct message_case {
  std::string reason;
  std::string expected;  // in a buffer of 80 bytes
};

// A reason too long for the buffer is cut short; the line end always survives.
TEST(ErrorMessage, ReasonIsCutToFitAndTheLineEndKept) {
  const std::string head = "people-menu: read error: ";
  const std::string long_reason(200, 'r');
  const std::string room(80 - head.size() - 1, 'r');
  for (const message_case& c : {
           message_case{"Is a directory", head + "Is a directory\n"},
           message_case{"", head + "\n"},
           message_case{long_reason, head + room + "\n"},
           message_case{room, head + room + "\n"},
           message_case{room + "r", head + room + "\n"},
       }) {
    SCOPED_TRACE(testing::Message() << c.reason.size() << " bytes of reason");
    char buffer[80];
    std::size_t size = compose_error_message(buffer, "read error", c.reason);
    EXPECT_EQ(c.expected, std::string(buffer, size));
  }
}

// Standard error may take a few bytes a call, as a non-blocking or slow one does: the message
// still arrives whole, in order.
TEST(ErrorMessage, ReportArrivesWholeThroughPartialWrites) {
  const std::string expected = "people-menu: write error: No space left on device\n";
  struct piece_case {
    std::size_t piece;
    std::size_t writes;
  };
  for (const piece_case& c : {piece_case{SIZE_MAX, 1}, piece_case{13, (expected.size() + 12) / 13},
                              piece_case{1, expected.size()}}) {
    SCOPED_TRACE(c.piece);
    fake_sink errors{.piece = c.piece};
    EXPECT_EQ(0, report_error(errors.sink(), "write error", "No space left on device"));
    EXPECT_EQ(expected, errors.written);
    EXPECT_EQ(c.writes, errors.writes.size());
  }
}

// When standard error fails too, the failure is handed back and nothing more is tried.
TEST(ErrorMessage, ReportHandsBackAFailureOfStandardError) {
  fake_sink errors{.piece = 5, .fail_after = 10, .error = EPIPE};
  EXPECT_EQ(EPIPE, report_error(errors.sink(), "read error", "Is a directory"));
  EXPECT_EQ("people-me", errors.written.substr(0, 9));
  EXPECT_EQ((std::vector<std::size_t>{5, 5}), errors.writes);
}

}  // namespace
