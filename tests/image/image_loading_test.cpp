/*
 * Loads the image that Form1's memo carries as hex lines and checks the globals LoadImage fills:
 * ImageBuffer with the bytes, ImageDescriptor with start and length. The tests cover the embedded
 * image and its checksum constant, a repeated load, and the ways a load fails. Both globals
 * outlive a single load, so tests that must tell new content from old overwrite them first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/window_state.h"
#include "image/expected_checksum.h"
#include "image/image_loading.h"
#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "sim/test_driver.h"

namespace {

// The last data record holds 4 bytes at 0x5290, so the image ends at 0x5294, which is 21140.
constexpr std::uint32_t kEmbeddedImageLength = 21140;

class ImageLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_.Start([] { Application->CreateForm(Form1); });
  }
  static std::string ImagePath() { return WorkingDirectoryPrefix + ImageFileName; }

  sim::TestDriver driver_;
};

TEST_F(ImageLoadingTest, TheWindowCarriesTheImageAsItsHexLines) {
  const TStrings& lines = *Form1->Memo1->Lines();
  ASSERT_EQ(lines.Count(), 1326);
  EXPECT_EQ(lines[0], ":020000040000FA");
  EXPECT_EQ(lines[1322].substr(0, 9), ":04529000");  // the last data record: 4 bytes at 0x5290
  EXPECT_EQ(lines[1323].substr(0, 9), ":04000005");
  EXPECT_EQ(lines[1324], ":00000001FF");
  // Accepted only because it follows the end-of-file record, where reading stops; an empty line
  // before that record fails the load.
  EXPECT_EQ(lines[1325], "");
}

TEST_F(ImageLoadingTest, LoadsTheEmbeddedImageFromAddressZero) {
  // Fills the buffer with 0xEE so that the zeros expected behind the image must come from the
  // load, not from the array's initial state.
  std::fill(std::begin(ImageBuffer), std::end(ImageBuffer), std::uint8_t{0xEE});

  ASSERT_TRUE(LoadImage(ImagePath()));
  EXPECT_EQ(ImageDescriptor.StartAddress, 0u);
  EXPECT_EQ(ImageDescriptor.Length, kEmbeddedImageLength);
  // The vector table opens the image: the initial stack pointer 0x20001800, then the entry point.
  const std::vector<std::uint8_t> head(ImageBuffer, ImageBuffer + 8);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0x00, 0x18, 0x00, 0x20, 0xC1, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(std::all_of(ImageBuffer + kEmbeddedImageLength, std::end(ImageBuffer),
                          [](std::uint8_t byte) { return byte == 0; }));
}

// The controller reports the sum of the bytes written; the constant must belong to this image.
TEST_F(ImageLoadingTest, ExpectedDeviceChecksumIsTheSumOfTheEmbeddedImage) {
  ASSERT_TRUE(LoadImage(ImagePath()));
  const std::uint32_t sum =
      std::accumulate(ImageBuffer, ImageBuffer + ImageDescriptor.Length, std::uint32_t{0});
  // The cast keeps the sum modulo 0x10000. The 32-bit total cannot overflow: 21140 bytes of at
  // most 0xFF stay below 5.4 million.
  EXPECT_EQ(static_cast<std::uint16_t>(sum), ExpectedDeviceChecksum);
}

TEST_F(ImageLoadingTest, ASecondLoadGivesTheSameState) {
  ASSERT_TRUE(LoadImage(ImagePath()));
  const std::vector<std::uint8_t> first(std::begin(ImageBuffer), std::end(ImageBuffer));
  const ImageDescriptorRecord firstDescriptor = ImageDescriptor;

  // What a run leaves behind must not show through the next load.
  std::fill(std::begin(ImageBuffer), std::end(ImageBuffer), std::uint8_t{0x5A});
  ImageDescriptor = {0x1234, 0};
  ASSERT_TRUE(LoadImage(ImagePath()));

  EXPECT_EQ(ImageDescriptor.StartAddress, firstDescriptor.StartAddress);
  EXPECT_EQ(ImageDescriptor.Length, firstDescriptor.Length);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), std::begin(ImageBuffer)));
}

TEST_F(ImageLoadingTest, AnImageBeyondTheCapacityDoesNotLoad) {
  // One byte at 0 and one at 0x80000: the extent is one byte more than the buffer holds.
  Form1->Memo1->Lines()->SetText(":0100000011EE\n:020000040008F2\n:0100000022DD\n:00000001FF\n");

  EXPECT_FALSE(LoadImage(ImagePath()));
  EXPECT_EQ(ImageDescriptor.StartAddress, 0u);
  // The second byte lies at 0x0008 << 16 = 0x80000, so the extent is 0x80001 and the capacity
  // 0x80000.
  EXPECT_EQ(ImageDescriptor.Length, ImageCapacity + 1);
  EXPECT_GT(ImageDescriptor.Length, ImageCapacity);
  EXPECT_EQ(ImageBuffer[0], 0x11);
}

TEST_F(ImageLoadingTest, AReaderFailureFailsTheLoad) {
  Form1->Memo1->Lines()->SetText(":020000000102FA\n:00000001FF\n");  // data checksum off by one

  EXPECT_FALSE(LoadImage(ImagePath()));
  EXPECT_EQ(ImageDescriptor.Length, 2u);
  // The bytes are placed before their checksum is tested, so a failed load can leave part of an
  // image in the buffer.
  EXPECT_EQ(ImageBuffer[0], 0x01);
}

TEST_F(ImageLoadingTest, OnlyAPathEndingInLowerCaseHexSelectsTheImage) {
  ImageDescriptor = {0x1234, 0x5678};
  ImageBuffer[0] = 0x77;
  // The last path is shorter than the suffix, so the comparison must not reach before its first
  // character.
  for (const std::string& path : {WorkingDirectoryPrefix + "WMX3R415_V10_20150203_A34A.HEX",
                                  WorkingDirectoryPrefix + "image.bin", std::string("ex")}) {
    EXPECT_FALSE(LoadImage(path)) << path;
    EXPECT_EQ(ImageDescriptor.StartAddress, 0x1234u) << path;
    EXPECT_EQ(ImageDescriptor.Length, 0x5678u) << path;
    EXPECT_EQ(ImageBuffer[0], 0x77) << path;
  }
  // The ending alone decides: no file of this name is needed, since the lines come from the memo.
  EXPECT_TRUE(LoadImage("hex"));
}

}  // namespace
