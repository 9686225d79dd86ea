#include "error_message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct message_case {
  std::string reason;
  std::string line_end;
  std::string expected;  // in a buffer of 80 bytes
};

// A reason too long for the buffer is cut short; the line end always survives, whole.
TEST(ErrorMessage, ReasonIsCutToFitAndTheLineEndKept) {
  const std::string head = "people-menu: read error: ";
  const std::string long_reason(200, 'r');
  for (const message_case& c : {
           message_case{"Is a directory", "\n", head + "Is a directory\n"},
           message_case{"Is a directory", "\r\n", head + "Is a directory\r\n"},
           message_case{"", "\n", head + "\n"},
           message_case{long_reason, "\n", head + std::string(80 - head.size() - 1, 'r') + "\n"},
           message_case{long_reason, "\r\n",
                        head + std::string(80 - head.size() - 2, 'r') + "\r\n"},
           message_case{std::string(80 - head.size() - 1, 'r'), "\n",
                        head + std::string(80 - head.size() - 1, 'r') + "\n"},
           message_case{std::string(80 - head.size(), 'r'), "\n",
                        head + std::string(80 - head.size() - 1, 'r') + "\n"},
       }) {
    SCOPED_TRACE(testing::Message()
                 << c.reason.size() << " bytes of reason, " << testing::PrintToString(c.line_end));
    char buffer[80];
    std::size_t size = compose_error_message(buffer, "read error", c.reason, c.line_end);
    EXPECT_EQ(c.expected, std::string(buffer, size));
  }
}

}  // namespace
