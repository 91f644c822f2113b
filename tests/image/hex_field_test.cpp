/*
 * Runs a table of lines through HexField and compares the number read from a given stretch of
 * characters, with white space, signs, prefixes and fields outside the line among the cases.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "image/hex_image_reader.h"

namespace {

struct FieldCase {
  const char* why;
  // A std::string carries its own length, so a case can hold a zero byte inside the line.
  std::string line;
  int position;
  // Counts characters, not digits: white space, a sign and the prefix use it up too, so "0x1F" at
  // width 2 covers just "0x" and reads as 0.
  int width;
  std::uint32_t expected;
};

// A minus sign gives 2^32 minus the value: " -A" becomes 0x100000000 - 0xA = 0xFFFFFFF6.
TEST(HexField, ReadsOnlyTheFieldsCharactersAsHexadecimal) {
  const FieldCase cases[] = {
      {"upper-case digits", ":10010000", 1, 2, 0x10},
      {"lower-case digits", ":0200ab00", 3, 4, 0xAB},
      {"mixed case", "aBcD", 0, 4, 0xABCD},
      {"the field ends at its width", "123456", 1, 2, 0x23},
      {"leading white space is skipped", " 7", 0, 2, 0x7},
      {"tab and space before digits", "\t 5A", 0, 4, 0x5A},
      {"white space after the digits ends them", "5 A", 0, 4, 0x5},
      {"plus sign", "+F", 0, 2, 0xF},
      {"minus negates modulo 2^32", "-1", 0, 2, 0xFFFFFFFFu},
      {"minus after white space", " -A", 0, 4, 0xFFFFFFF6u},
      {"sign and prefix", "-0x1", 0, 4, 0xFFFFFFFFu},
      {"0x prefix", "0x1F", 0, 4, 0x1F},
      {"0X prefix", "0X1f", 0, 4, 0x1F},
      {"a prefix with no digit after it reads as 0", "0x", 0, 2, 0},
      {"a prefix whose digit lies beyond the field", "0x1F", 0, 2, 0},
      {"two signs", "+-1", 0, 4, 0},
      {"first character not a digit", "G1", 0, 2, 0},
      {"second character not a digit", "1G", 0, 2, 0x1},
      {"colon is no digit", ":1", 0, 2, 0},
      {"field runs past the end of the line", "ABC", 2, 2, 0xC},
      {"field starts at the end of the line", "ABC", 3, 2, 0},
      {"field far beyond the line", "ABC", 1000, 4, 0},
      {"empty line", "", 0, 4, 0},
      {"a zero byte in the line ends the digits",
       std::string("1\0"
                   "2",
                   3),
       0, 4, 0x1},
      {"characters with the high bit set", "\xB1\xC2", 0, 2, 0},
      {"negative position names no character", "12", -1, 2, 0},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(HexField(c.line, c.position, c.width), c.expected) << c.why;
  }
}

}  // namespace
