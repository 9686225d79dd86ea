#include "byte_streams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

namespace {

// What a read or write leaves behind, judged by its count and the room it had: a sound count is
// no error, whatever number came with it; a failure keeps its reason; a broken contract is EIO.
TEST(TransferError, SoundCountsAreNoErrorAndBrokenOnesAreEio) {
  struct transfer_case {
    std::ptrdiff_t count;
    std::size_t size;
    error_number reported;
    error_number expected;
  };
  for (const transfer_case& c : {
           transfer_case{0, 16, 0, 0},
           transfer_case{1, 16, 0, 0},
           transfer_case{16, 16, 0, 0},
           transfer_case{5, 16, ENOSPC, 0},
           transfer_case{0, 0, 0, 0},
           transfer_case{17, 16, 0, EIO},
           transfer_case{1, 0, 0, EIO},
           transfer_case{PTRDIFF_MAX, 16, ENOSPC, EIO},
           transfer_case{-1, 16, ENOSPC, ENOSPC},
           transfer_case{-1, 16, -5, -5},
           transfer_case{-2, 16, EPIPE, EPIPE},
           transfer_case{-1, 16, 0, EIO},
           transfer_case{PTRDIFF_MIN, 16, 0, EIO},
       }) {
    SCOPED_TRACE(testing::Message() << c.count << " of " << c.size << ", reported " << c.reported);
    EXPECT_EQ(c.expected, transfer_error(c.count, c.size, c.reported));
  }
}

}  // namespace
