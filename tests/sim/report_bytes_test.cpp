// The bytes of a model's answer: held in the answer up to the controllers' report size, on the
// heap beyond it, and behaving as a vector of bytes either way.
#include "sim/report_bytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace sim {
namespace {

std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  }
  return bytes;
}

std::vector<std::uint8_t> Bytes(const ReportBytes& report) {
  return {report.begin(), report.end()};
}

struct ResizeCase {
  std::size_t from;
  std::size_t to;
};

class ReportBytesResize : public ::testing::TestWithParam<ResizeCase> {};

// Whatever side of the inline size a report starts and ends on, a resize keeps the bytes it kept
// and fills the rest, as a vector does.
TEST_P(ReportBytesResize, KeepsTheBytesKeptAndFillsTheRest) {
  const auto [from, to] = GetParam();
  std::vector<std::uint8_t> expected = Pattern(from);
  ReportBytes report(expected);
  ASSERT_EQ(Bytes(report), expected);
  report.resize(to, 0xAB);
  expected.resize(to, 0xAB);
  EXPECT_EQ(report.size(), to);
  EXPECT_EQ(report.empty(), to == 0);
  EXPECT_EQ(Bytes(report), expected);
  // Writes through the span view land in the report.
  if (to > 0) {
    std::span<std::uint8_t> view(report);
    view[to - 1] = 0x5A;
    EXPECT_EQ(report[to - 1], 0x5A);
  }
}

INSTANTIATE_TEST_SUITE_P(AcrossTheInlineSize, ReportBytesResize,
                         ::testing::Values(ResizeCase{0, 0}, ResizeCase{10, 65}, ResizeCase{65, 64},
                                           ResizeCase{65, 66}, ResizeCase{10, 200},
                                           ResizeCase{100, 65}, ResizeCase{100, 10},
                                           ResizeCase{100, 300}, ResizeCase{300, 0}));

// Copies are independent; what was moved from is empty; equality compares the bytes, not where
// they are held.
TEST(ReportBytes, CopiesMovesAndComparesLikeAVector) {
  for (std::size_t n : {std::size_t{0}, std::size_t{65}, std::size_t{66}, std::size_t{150}}) {
    SCOPED_TRACE(n);
    const std::vector<std::uint8_t> bytes = Pattern(n);
    ReportBytes original(bytes);
    ReportBytes copy = original;
    EXPECT_TRUE(copy == original);
    if (n > 0) {
      copy[0] ^= 0xFF;
      EXPECT_FALSE(copy == original);
      EXPECT_EQ(Bytes(original), bytes);
    }
    ReportBytes moved = std::move(original);
    EXPECT_EQ(Bytes(moved), bytes);
    EXPECT_TRUE(original.empty());  // NOLINT(bugprone-use-after-move): left empty on purpose
    EXPECT_EQ(original.begin(), original.end());
    ReportBytes assigned(3, 0x11);
    assigned = std::move(moved);
    EXPECT_EQ(Bytes(assigned), bytes);
    EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)
  }
  // Same bytes held differently: a report shrunk from the heap equals one made short.
  ReportBytes shrunk(Pattern(100));
  shrunk.resize(3);
  EXPECT_TRUE(shrunk == ReportBytes({1, 8, 15}));
  EXPECT_FALSE(shrunk == ReportBytes({1, 8}));
}

}  // namespace
}  // namespace sim
