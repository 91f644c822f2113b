// Where the progress bar ends after a run that programs a given number of bytes: what a display
// of the run's percentage divides by.
#include <gtest/gtest.h>

#include <cstdint>

#include "update/programming_loop.h"

namespace {

struct Case {
  std::uint32_t length;
  int end;
};

TEST(FinalProgressPosition, CountsOneStepAChunkFromEighteenCappedThenOneMore) {
  const Case cases[] = {
      {0, 19},        // nothing behind the opening packet
      {48, 19},       // the opening packet holds it all
      {49, 20},       // one continuation
      {104, 20},      // 48 + 56: still one
      {105, 21},      // one byte more: a second
      {21140, 396},   // the embedded image
      {0x80000, 540}  // the bar's steps stop at 539
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FinalProgressPosition(c.length), c.end) << "length " << c.length;
  }
}

}  // namespace
