/*
 * Feeds Intel HEX text to the image reader and compares success, start address, length and buffer
 * with tables of expected outcomes. The fixture creates Form1, Parse sets the memo's text and
 * calls ParseHexImage, and ExpectCase checks the outcome against a buffer built from the bytes
 * expected at each offset. One further test hands lines and a callback straight to ReadHexImage.
 * The expectations rest on two passes: the first measures the extent up to the end-of-file record,
 * the second clears the buffer and places the data records. PumpWatcher counts the repaint moments
 * between those steps.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/form1.h"
#include "image/embedded_image.h"
#include "image/hex_image_reader.h"
#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "sim/test_driver.h"

namespace {

// Values the reader must overwrite, or must leave, depending on how far it got.
constexpr std::uint32_t kUnsetStart = 0xDEADBEEF;
// Unlike kUnsetStart, so that a start and length written to the wrong fields would show.
constexpr std::uint32_t kUnsetLength = 0xCAFEF00D;
// Not 0, because the reader clears the buffer with 0: a remaining 0xAA tells that the clearing was
// not reached.
constexpr std::uint8_t kUntouched = 0xAA;

struct Outcome {
  bool ok;
  std::uint32_t start;
  std::uint32_t length;
  std::vector<std::uint8_t> buffer;
};

// Bytes at an offset of the expected buffer.
using Placed = std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>;

// Builds the expected buffer: capacity bytes of fill, with the placed bytes written over them.
// Offsets count from the image's start address, so a byte at 0x30 in an image starting at 0x10
// belongs at offset 0x20.
std::vector<std::uint8_t> Buffer(std::uint32_t capacity, std::uint8_t fill, const Placed& placed) {
  std::vector<std::uint8_t> buffer(capacity, fill);
  for (const auto& [offset, bytes] : placed) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // at() throws when a table entry reaches past the capacity, so a wrong expectation fails the
      // test instead of writing outside the vector.
      buffer.at(offset + i) = bytes[i];
    }
  }
  return buffer;
}

class HexImageReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ParseHexImage takes its lines from Form1's memo, so the form has to exist before a test body
    // runs.
    driver_.Start([] { Application->CreateForm(Form1); });
  }

  // Puts text into Memo1 and reads it into a buffer of exactly capacity bytes.
  Outcome Parse(const std::string& text, std::uint32_t capacity) {
    Form1->Memo1->Lines()->SetText(text);
    Outcome outcome{false, kUnsetStart, kUnsetLength,
                    std::vector<std::uint8_t>(capacity, kUntouched)};
    // For capacity 0 the vector is empty and data() may be null, so the reader has to refuse the
    // first record before writing anything.
    outcome.ok = ParseHexImage(capacity, outcome.buffer.data(), outcome.start, outcome.length);
    return outcome;
  }

  sim::TestDriver driver_;
};

struct ReaderCase {
  const char* why;
  std::string text;
  std::uint32_t capacity;
  bool ok;
  std::uint32_t start;
  std::uint32_t length;
  // Set to kUntouched in the rows that fail before the clearing, and to 0 in those that reach the
  // placing pass.
  std::uint8_t fill;  // what the buffer holds where nothing was placed
  Placed placed;
};

void ExpectCase(const ReaderCase& c, const Outcome& outcome) {
  // Adds the row's description to the failures below; all rows share these lines, so the position
  // alone would not tell which one failed.
  SCOPED_TRACE(c.why);
  EXPECT_EQ(outcome.ok, c.ok);
  EXPECT_EQ(outcome.start, c.start);
  EXPECT_EQ(outcome.length, c.length);
  EXPECT_EQ(outcome.buffer, Buffer(c.capacity, c.fill, c.placed));
}

TEST_F(HexImageReaderTest, ReadsImagesWhateverTheirLayout) {
  // A data record passes when its bytes, checksum included, add up to 0 modulo 256: 02 + 01 + 02 +
  // FB = 0x100. The length runs from the lowest address to the end of the record at the highest
  // one: one byte at 0x30 with a start of 0x10 gives 0x31 - 0x10 = 0x21. The short line with 03 +
  // 01 + FC passes because that is already 0x100 and the absent characters add 0.
  const ReaderCase cases[] = {
      {"records out of order are placed by address; the lowest address starts the image",
       ":020000040000FA\n:0200200021229B\n:0400100011121314A2\n:01003000319E\n:00000001FF\n",
       0x40,
       true,
       0x10,
       0x21,
       0x00,
       {{0x00, {0x11, 0x12, 0x13, 0x14}}, {0x10, {0x21, 0x22}}, {0x20, {0x31}}}},
      {"two records at the highest address: the earlier one's count makes the length",
       ":020000000102FB\n:0400100011121314A2\n:02001000B1B28B\n:00000001FF\n",
       0x20,
       true,
       0x00,
       0x14,
       0x00,
       {{0x00, {0x01, 0x02}}, {0x10, {0xB1, 0xB2, 0x13, 0x14}}}},
      {"the same two in the other order: the shorter count stands, the later bytes still land",
       ":020000000102FB\n:02001000B1B28B\n:0400100011121314A2\n:00000001FF\n",
       0x20,
       true,
       0x00,
       0x12,
       0x00,
       {{0x00, {0x01, 0x02}}, {0x10, {0x11, 0x12, 0x13, 0x14}}}},
      {"extended segment address 0x1000 moves record address 0x0010 to 0x10010",
       ":020000021000EC\n:0100100011DE\n:00000001FF\n",
       0x10,
       true,
       0x10010,
       1,
       0x00,
       {{0x00, {0x11}}}},
      {"extended linear address 0x0001 moves record address 0x0010 to 0x10010",
       ":020000040001F9\n:0100100011DE\n:00000001FF\n",
       0x10,
       true,
       0x10010,
       1,
       0x00,
       {{0x00, {0x11}}}},
      {"upper-case record",
       ":0200AB00CDEF97\n:00000001FF\n",
       4,
       true,
       0xAB,
       2,
       0x00,
       {{0x00, {0xCD, 0xEF}}}},
      {"the same record in lower case reads alike",
       ":0200ab00cdef97\n:00000001ff\n",
       4,
       true,
       0xAB,
       2,
       0x00,
       {{0x00, {0xCD, 0xEF}}}},
      {"an end-of-file record alone: empty image at 0, buffer cleared",
       ":00000001FF\n",
       8,
       true,
       0,
       0,
       0x00,
       {}},
      {"lines after the end-of-file record are never read",
       ":020000000102FB\n:00000001FF\n\nnot a record\n",
       4,
       true,
       0,
       2,
       0x00,
       {{0x00, {0x01, 0x02}}}},
      {"data characters missing from a short line read as 0, the missing checksum too",
       ":0300000001FC\n:00000001FF\n",
       4,
       true,
       0,
       3,
       0x00,
       {{0x00, {0x01, 0xFC, 0x00}}}},
  };
  for (const ReaderCase& c : cases) {
    ExpectCase(c, Parse(c.text, c.capacity));
  }
}

TEST_F(HexImageReaderTest, EachExtendedAddressRecordReplacesModeAndValue) {
  // Linear 0x0001 puts the first record at 0x10010; segment 0x0000 then brings the second to 0x10.
  const Outcome outcome = Parse(
      ":020000040001F9\n:0100100011DE\n:020000020000FC\n:02001000DEAD63\n:00000001FF\n", 0x10002);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.start, 0x10u);
  // The first record ends at 0x10011 and the image starts at 0x10, which makes 0x10001. Had the
  // linear base outlived the segment record, both records would sit at 0x10010 and the start would
  // be wrong.
  EXPECT_EQ(outcome.length, 0x10001u);
  EXPECT_EQ(outcome.buffer, Buffer(0x10002, 0x00, {{0x00, {0xDE, 0xAD}}, {0x10000, {0x11}}}));
}

TEST_F(HexImageReaderTest, PassesOverOtherRecordTypesAndTheirChecksums) {
  const std::string data = ":020000000102FB\n";
  const std::pair<const char*, std::string> cases[] = {
      {"start segment address, wrong checksum", ":0400000300001234E8\n" + data + ":00000001FF\n"},
      {"start linear address, wrong checksum", ":04000005000000C16D\n" + data + ":00000001FF\n"},
      {"unknown type, wrong checksum", ":03000006ABCDEF00\n" + data + ":00000001FF\n"},
      {"extended linear address, wrong checksum", ":020000040000A0\n" + data + ":00000001FF\n"},
      {"extended segment address, wrong checksum", ":020000020000B6\n" + data + ":00000001FF\n"},
      {"end of file, wrong checksum", data + ":00000001AA\n"},
  };
  for (const auto& [why, text] : cases) {
    // One outcome serves all rows: the extended addresses are 0 and so do not move the data, and
    // the other types add nothing to the extent.
    ExpectCase({why, text, 4, true, 0, 2, 0x00, {{0x00, {0x01, 0x02}}}}, Parse(text, 4));
  }
}

// What each way of failing leaves in the caller's fields and buffer.
TEST_F(HexImageReaderTest, FailuresLeaveFieldsAndBufferAsFarAsTheReadingGot) {
  // The stage reached decides what is left. A malformed line stops the measuring before anything
  // is written; a missing end-of-file record is noticed after the extent is written but before the
  // clearing; later failures leave a cleared buffer with the records placed so far. A record that
  // does not fit is left out whole, while one with a bad checksum is placed first and tested
  // afterwards. The count "-1" reads as 0xFFFFFFFF, which becomes the length.
  const ReaderCase cases[] = {
      {"an empty line before the end: nothing written",
       ":020000000102FB\n\n:00000001FF\n",
       8,
       false,
       kUnsetStart,
       kUnsetLength,
       kUntouched,
       {}},
      {"a line without the colon: nothing written",
       ":020000000102FB\n0100080009EE\n:00000001FF\n",
       8,
       false,
       kUnsetStart,
       kUnsetLength,
       kUntouched,
       {}},
      {"leading white space before the colon: nothing written",
       " :020000000102FB\n:00000001FF\n",
       8,
       false,
       kUnsetStart,
       kUnsetLength,
       kUntouched,
       {}},
      {"no end-of-file record: extent written, buffer left",
       ":020000000102FB\n:0100080009EE\n",
       12,
       false,
       0,
       9,
       kUntouched,
       {}},
      {"no lines at all: empty extent written, buffer left", "", 4, false, 0, 0, kUntouched, {}},
      {"image larger than the capacity: extent written, records that fit placed",
       ":0400000001020304F2\n:0400040005060708DE\n:00000001FF\n",
       6,
       false,
       0,
       8,
       0x00,
       {{0x00, {0x01, 0x02, 0x03, 0x04}}}},
      {"first record already beyond the capacity: buffer cleared",
       ":0200400041423B\n:020000000102FB\n:00000001FF\n",
       0x10,
       false,
       0,
       0x42,
       0x00,
       {}},
      {"capacity 0: no record fits", ":020000000102FB\n:00000001FF\n", 0, false, 0, 2, 0x00, {}},
      {"wrong checksum on the last data record: its bytes are placed",
       ":020000000102FB\n:03000800030405B3\n:00000001FF\n",
       12,
       false,
       0,
       11,
       0x00,
       {{0x00, {0x01, 0x02}}, {0x08, {0x03, 0x04, 0x05}}}},
      {"wrong checksum in the middle: no later record is placed",
       ":0400000001020304F2\n:040004000506070884\n:0100080009EE\n:00000001FF\n",
       12,
       false,
       0,
       9,
       0x00,
       {{0x00, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}}}},
      {"a declared count longer than the line: absent characters fail the checksum",
       ":05000000AABB00\n:00000001FF\n",
       8,
       false,
       0,
       5,
       0x00,
       {{0x00, {0xAA, 0xBB}}}},
      {"a negative count is too large for any buffer",
       ":-1000000FF\n:00000001FF\n",
       8,
       false,
       0,
       0xFFFFFFFF,
       0x00,
       {}},
  };
  for (const ReaderCase& c : cases) {
    ExpectCase(c, Parse(c.text, c.capacity));
  }
}

// Counts the window's chances to repaint, and can act when one comes.
class PumpWatcher : public ApplicationObserver {
 public:
  // Registers a pointer to this object, so the destructor has to take it back before the object
  // goes away.
  explicit PumpWatcher(std::function<void()> onPump = {}) : on_pump_(std::move(onPump)) {
    Application->AddObserver(this);
  }
  ~PumpWatcher() override { Application->RemoveObserver(this); }
  void OnRepaintMoment(TForm& /*form*/) override {
    ++pumps;
    // Calling an empty std::function throws, and a watcher that just counts has no handler.
    if (on_pump_) {
      on_pump_();
    }
  }
  int pumps = 0;

 private:
  std::function<void()> on_pump_;
};

TEST_F(HexImageReaderTest, PumpsMessagesAfterEveryMeasuredLineAndEveryPlacedRecord) {
  // The data record behind the end-of-file record must add neither a measuring pump nor a placing
  // one.
  const std::string image =
      ":020000040000FA\n:020000000102FB\n:0100080009EE\n:04000005000000C16C\n:00000001FF\n"
      ":020000000102FB\n";
  struct PumpCase {
    const char* why;
    std::string text;
    int pumps;
  };
  const PumpCase cases[] = {
      // 5 lines measured up to the end-of-file record, then the 2 data records placed.
      {"whole image", image, 5 + 2},
      {"failing on the third line while measuring", ":020000000102FB\n:0100080009EE\n\n", 2},
      {"no end-of-file record: measured, never placed", ":020000000102FB\n:0100080009EE\n", 2},
      // 3 lines measured; the bad record is placed but not followed by a pump.
      {"bad checksum on the second data record", ":020000000102FB\n:0100080009EF\n:00000001FF\n",
       3 + 1},
  };
  for (const PumpCase& c : cases) {
    Form1->Memo1->Lines()->SetText(c.text);
    std::vector<std::uint8_t> buffer(16);
    std::uint32_t start = 0, length = 0;
    // Created anew for each row, so the count starts at 0.
    PumpWatcher watcher;
    // The result is not checked, since some rows are meant to fail and only their pump count
    // matters here.
    ParseHexImage(16, buffer.data(), start, length);
    EXPECT_EQ(watcher.pumps, c.pumps) << c.why;
  }
}

// The reader alone, with no window and no machine: it reads the lines it is handed and calls the
// pump it is given after each line measured and each data record placed.
TEST(HexLinesReader, ReadsHandedLinesAndCallsItsPumpAfterEachLineAndPlacedRecord) {
  const std::vector<std::string> lines = {":020000000102FB", ":0100080009EE", ":00000001FF",
                                          "behind the end: never read"};
  std::vector<std::uint8_t> buffer(16, kUntouched);
  std::uint32_t start = kUnsetStart, length = kUnsetLength;
  int pumps = 0;

  EXPECT_TRUE(ReadHexImage(lines, 16, buffer.data(), start, length, [&pumps] { ++pumps; }));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(length, 9u);
  EXPECT_EQ(buffer, Buffer(16, 0x00, {{0, {0x01, 0x02}}, {8, {0x09}}}));
  // 3 lines measured up to the end-of-file record, then the 2 data records placed.
  EXPECT_EQ(pumps, 3 + 2);
}

TEST_F(HexImageReaderTest, HandlersThatChangeTheMemoWhileItIsReadDoNotChangeTheImage) {
  Form1->Memo1->Lines()->SetText(
      ":020000000102FB\n:0400040005060708DE\n:01000800FFF8\n:00000001FF\n");
  // The memo is replaced at the first pump, when just one line has been measured. The image can
  // come out whole only if the lines were copied before the reading began.
  PumpWatcher watcher([] { Form1->Memo1->Lines()->SetText("replaced"); });
  std::vector<std::uint8_t> buffer(12, kUntouched);
  std::uint32_t start = kUnsetStart, length = kUnsetLength;

  EXPECT_TRUE(ParseHexImage(12, buffer.data(), start, length));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(length, 9u);
  // Offsets 2 and 3 lie between the records at 0 and 4, so they hold the cleared 0 and not 0xAA.
  EXPECT_EQ(buffer, Buffer(12, 0x00, {{0, {0x01, 0x02, 0, 0, 0x05, 0x06, 0x07, 0x08, 0xFF}}}));
  // Without a pump the handler would not have run, and the checks above would prove nothing.
  EXPECT_GT(watcher.pumps, 0);
}

}  // namespace
