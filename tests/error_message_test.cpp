#include "error_message.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fake_streams.h"

namespace {

struct message_case {
  std::string what;
  std::string reason;
  std::string expected;  // in a buffer of 80 bytes
};

// What does not fit the buffer is cut short, the reason first, then ": ", then what failed; the
// line end always survives, last.
TEST(ErrorMessage, CutToFitWithTheLineEndKept) {
  const std::string head = "people-menu: ";
  const std::string what = "read error";
  // The room for the reason once what failed and ": " are in, and for what failed alone.
  const std::string reason_room(80 - head.size() - what.size() - 2 - 1, 'r');
  const std::string what_room(80 - head.size() - 1, 'w');
  for (const message_case& c : {
           message_case{what, "Is a directory", head + what + ": Is a directory\n"},
           message_case{what, "", head + what + ": \n"},
           message_case{what, std::string(200, 'r'), head + what + ": " + reason_room + "\n"},
           message_case{what, reason_room, head + what + ": " + reason_room + "\n"},
           message_case{what, reason_room + "r", head + what + ": " + reason_room + "\n"},
           message_case{std::string(200, 'w'), "Is a directory", head + what_room + "\n"},
           message_case{what_room, "Is a directory", head + what_room + "\n"},
           message_case{what_room.substr(1), "Is a directory", head + what_room.substr(1) + ":\n"},
           message_case{what_room.substr(2), "Is a directory", head + what_room.substr(2) + ": \n"},
           message_case{std::string(200, 'w'), std::string(200, 'r'), head + what_room + "\n"},
       }) {
    SCOPED_TRACE(testing::Message()
                 << c.what.size() << " bytes of what, " << c.reason.size() << " bytes of reason");
    char buffer[80];
    std::size_t size = compose_error_message(buffer, c.what, c.reason);
    EXPECT_EQ(c.expected, std::string(buffer, size));
  }
}

// The message written is cut to the writer's own buffer, however long its parts.
TEST(ErrorMessage, ReportOfOverlongPartsIsCut) {
  fake_sink errors;
  EXPECT_EQ(0, report_error(errors.sink(), std::string(600, 'w'), std::string(600, 'r')));
  EXPECT_EQ("people-menu: " + std::string(MAX_ERROR_MESSAGE - 13 - 1, 'w') + "\n", errors.written);
}

// A system's description of an error loses the line ends and blanks it ends with, and nothing
// else.
TEST(ErrorMessage, SystemWordsLoseTheirTrailingLineEndAndBlanks) {
  struct trim_case {
    std::string text;
    std::string expected;
  };
  for (const trim_case& c : {
           trim_case{"Access is denied.\r\n", "Access is denied."},
           trim_case{"Access is denied. \r\n", "Access is denied."},
           trim_case{"Access is denied.\n", "Access is denied."},
           trim_case{"Access is denied.\r\n\r\n", "Access is denied."},
           trim_case{"Access is denied.", "Access is denied."},
           trim_case{"Two\r\nlines\r\n", "Two\r\nlines"},
           trim_case{"\t tab kept\t", "\t tab kept\t"},
           trim_case{" \r\n", ""},
           trim_case{"", ""},
       }) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(c.expected, std::string(without_trailing_space(c.text)));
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
