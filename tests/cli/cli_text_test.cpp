// updater-cli's line making: JSON lines, the bar's width, lines kept within 80 columns, the
// firmware image's version text.
#include "platform/programs/cli/cli_text.h"
#include "platform/programs/carried_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cli::FitLine;
using cli::JsonObject;
using cli::JsonString;
using cli::ProgressBarText;

TEST(JsonString, EscapesWhatJsonCannotCarryBare) {
  struct Case {
    std::string text;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\path", R"("C:\\path")"},
      {"two\nlines\r\tand a tab", R"("two\nlines\r\tand a tab")"},
      {std::string("nul\0bell\x07", 9), R"("nul\u0000bell\u0007")"},
      {"\x7f", R"("\u007f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},            // UTF-8 passes as it is
      {"\xf0\x9f\x8e\xae", "\"\xf0\x9f\x8e\xae\""},  // four bytes, the highest plane
      // What is not well-formed UTF-8 (a device's serial in Latin-1, a stray continuation byte,
      // an overlong form, a surrogate, a sequence cut short): each byte of it U+FFFD.
      {"caf\xe9", R"("caf\ufffd")"},
      {"\x80x", R"("\ufffdx")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"end\xe2\x82", R"("end\ufffd\ufffd")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonString(c.text), c.json) << c.text;
  }
}

TEST(Printable, EscapesWhatWouldActOnATerminalOrEndTheLine) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"SN-0042", "SN-0042"},
      {R"(\\?\hid#vid_4b31&pid_9c02)", R"(\\?\hid#vid_4b31&pid_9c02)"},  // typed back as shown
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      // A colour change, a title set by an operating system command, a forged second line.
      {"\x1b[31mred", R"(\x1b[31mred)"},
      {"\x1b]0;title\x07", R"(\x1b]0;title\x07)"},
      {"/dev/x\nupdater-cli: success: yes", R"(/dev/x\x0aupdater-cli: success: yes)"},
      {"back\rspace\x7f", R"(back\x0dspace\x7f)"},
      // The C1 control sequence introducer in UTF-8, and bytes of no UTF-8 sequence.
      {"\xc2\x9b"
       "2J",
       R"(\xc2\x9b2J)"},
      {"caf\xe9", R"(caf\xe9)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::Printable(c.text), c.shown) << c.text;
  }
}

TEST(JsonObject, KeepsTheFieldsInTheirOrder) {
  EXPECT_EQ(
      JsonObject()
          .Text("event", "progress")
          .Number("step", 17)
          .Number("total", 396)
          .Flag("done", false)
          .TextOrNull("serial", std::nullopt)
          .TextOrNull("port", std::string("1-2"))
          .Line(),
      R"({"event":"progress","step":17,"total":396,"done":false,"serial":null,"port":"1-2"})");
  EXPECT_EQ(JsonObject().Line(), "{}");
}

TEST(ProgressBarText, NeverFillsTheTerminalsLastColumn) {
  for (const int columns : {200, 80, 40, 30, 20, 18, 17, 16, 10, 5, 2, 1, 0, -3}) {
    for (const int percent : {0, 1, 50, 99, 100}) {
      const std::string bar = ProgressBarText(percent, columns);
      EXPECT_LE(static_cast<int>(bar.size()), std::max(columns - 1, 0))
          << columns << " columns, " << percent << "%: " << bar;
    }
  }
}

TEST(ProgressBarText, FillsInProportionAndShowsThePercentage) {
  EXPECT_EQ(ProgressBarText(0, 20), "[............]   0%");
  EXPECT_EQ(ProgressBarText(50, 20), "[######......]  50%");
  EXPECT_EQ(ProgressBarText(100, 20), "[############] 100%");
  EXPECT_EQ(ProgressBarText(150, 20), ProgressBarText(100, 20));
  EXPECT_EQ(ProgressBarText(-5, 20), ProgressBarText(0, 20));
  // The widest bar uses all but the last column.
  EXPECT_EQ(ProgressBarText(42, 80).size(), 79u);
  // Too narrow for a bar: the percentage alone, as far as it fits.
  EXPECT_EQ(ProgressBarText(42, 12), " 42%");
  EXPECT_EQ(ProgressBarText(42, 3), " 4");
}

TEST(FitLine, KeepsTheLineWithinTheColumns) {
  struct Case {
    std::string program;
    std::string text;
    int columns;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"updater-cli", "success: the controller runs its new firmware", 80,
       "updater-cli: success: the controller runs its new firmware"},
      // The program's name goes first when the line is too long with it.
      {"controller-firmware-updater-cli",
       "failure: the controller could not be written to (was it unplugged?)", 80,
       "failure: the controller could not be written to (was it unplugged?)"},
      // Then the text is cut at a word.
      {"updater-cli", "failure: the controller stayed in update mode after its restart", 30,
       "failure: the controller..."},
      // A first word longer than the line is cut where the line ends.
      {"p", "abcdefghijklmnopqrstuvwxyz", 10, "abcdefg..."},
  };
  for (const Case& c : cases) {
    const std::string line = FitLine(c.program, c.text, c.columns);
    EXPECT_EQ(line, c.line);
    EXPECT_LE(static_cast<int>(line.size()), c.columns);
  }
}

TEST(PercentOf, IsThePartOfTheTotalClamped) {
  EXPECT_EQ(cli::PercentOf(0, 396), 0);
  EXPECT_EQ(cli::PercentOf(198, 396), 50);
  EXPECT_EQ(cli::PercentOf(395, 396), 99);
  EXPECT_EQ(cli::PercentOf(396, 396), 100);
  EXPECT_EQ(cli::PercentOf(500, 396), 100);
  EXPECT_EQ(cli::PercentOf(3, 0), 0);
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

TEST(FirmwareVersionIn, FindsTheTextThatStartsWithTheLabel) {
  constexpr char kImage[] = "\x01\x02WMX3R415\0WMX3R415 V1.0 2015-02-03\0\xff\xff";
  const auto image = Bytes(std::string(kImage, sizeof kImage - 1));
  EXPECT_EQ(carried_image::FirmwareVersionIn(image, "WMX3R415"), "WMX3R415 V1.0 2015-02-03");
  // The text may end with the image.
  EXPECT_EQ(carried_image::FirmwareVersionIn(Bytes("..ABC V2"), "ABC"), "ABC V2");
  EXPECT_EQ(carried_image::FirmwareVersionIn(Bytes("no label here"), "ABC"), std::nullopt);
  EXPECT_EQ(carried_image::FirmwareVersionIn(Bytes("ABC V\x01"), "ABC"), std::nullopt);
  EXPECT_EQ(carried_image::FirmwareVersionIn(image, ""), std::nullopt);
}

}  // namespace
