// The window's pictures and icon travel inside the binary; a picture of the wrong size would be
// shifted or cropped by its control, and a scene without transparency would hide the background.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "platform/widgets/resources.h"

namespace {

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t colour_type = 0;
};

std::uint32_t ReadBigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

// The header chunk must come first, right after the signature, and is always 13 bytes long.
std::optional<PngHeader> ReadPngHeader(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static constexpr std::uint8_t kHeaderType[] = {'I', 'H', 'D', 'R'};
  if (bytes.size() < 8 + 8 + 13 ||
      !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin())) {
    return std::nullopt;
  }
  if (ReadBigEndian32(bytes, 8) != 13 ||
      !std::equal(std::begin(kHeaderType), std::end(kHeaderType), bytes.begin() + 12)) {
    return std::nullopt;
  }
  return PngHeader{ReadBigEndian32(bytes, 16), ReadBigEndian32(bytes, 20), bytes[25]};
}

// Colour types 4 (grey with alpha) and 6 (RGB with alpha) carry an alpha channel.
bool HasAlphaChannel(std::uint8_t colour_type) {
  return (colour_type & 4) != 0;
}

struct PictureCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  bool alpha;
};

constexpr PictureCase kPictures[] = {
    {"Image1.png", 640, 480, false}, {"Image2.png", 640, 480, true},
    {"Image3.png", 640, 480, true},  {"Image4.png", 640, 480, true},
    {"Image5.png", 640, 480, true},  {"Image6.png", 640, 480, true},
    {"Image7.png", 640, 480, true},  {"Image8.png", 640, 480, true},
    {"Image9.png", 640, 480, true},  {"Image10.png", 640, 480, true},
    {"Image11.png", 640, 480, true}, {"Image12.png", 640, 480, true},
    {"Image13.png", 449, 38, true},  {"Image14.png", 640, 36, true},
    {"Image15.png", 366, 43, true},  {"Image16.png", 242, 55, true},
    {"Image17.png", 184, 55, true},  {"Image18.png", 640, 480, true},
    {"Image19.png", 640, 480, true},
};

void PrintTo(const PictureCase& picture, std::ostream* out) {
  *out << picture.name;
}

class EmbeddedPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(EmbeddedPicture, IsAPngOfItsControlsSizeWithTheRightTransparency) {
  const PictureCase& picture = GetParam();
  auto bytes = EmbeddedResource(picture.name);
  ASSERT_FALSE(bytes.empty()) << picture.name << " is not embedded";
  auto header = ReadPngHeader(bytes);
  ASSERT_TRUE(header.has_value()) << picture.name << " is not a PNG with a valid header";
  EXPECT_EQ(header->width, picture.width);
  EXPECT_EQ(header->height, picture.height);
  EXPECT_EQ(HasAlphaChannel(header->colour_type), picture.alpha)
      << picture.name << " has colour type " << int{header->colour_type};
}

INSTANTIATE_TEST_SUITE_P(Pictures, EmbeddedPicture, testing::ValuesIn(kPictures),
                         [](const testing::TestParamInfo<PictureCase>& info) {
                           std::string name = info.param.name;
                           return name.substr(0, name.find('.'));
                         });

// The controller screen cycles Image18 and Image19 and must look still while it does.
TEST(EmbeddedPictures, ControllerAnimationFramesAreTheSamePicture) {
  auto first = EmbeddedResource("Image18.png");
  auto second = EmbeddedResource("Image19.png");
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(std::ranges::equal(first, second));
}

// The binary carries a picture once however many names it has: each scale of the controller scene
// and its drawing source are stored a single time for both frames.
TEST(EmbeddedPictures, IdenticalFilesShareTheirBytes) {
  for (const char* suffix : {".png", "@1.5x.png", "@2x.png", ".svg"}) {
    SCOPED_TRACE(suffix);
    auto first = EmbeddedResource(std::string("Image18") + suffix);
    auto second = EmbeddedResource(std::string("Image19") + suffix);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.data(), second.data());
    EXPECT_EQ(first.size(), second.size());
  }
  // Different pictures keep their own bytes.
  EXPECT_NE(EmbeddedResource("Image14.png").data(), EmbeddedResource("Image15.png").data());
}

TEST(EmbeddedPictures, WindowIconIsEmbeddedAsATransparentSquare) {
  auto header = ReadPngHeader(EmbeddedResource("updater.png"));
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->width, 256u);
  EXPECT_EQ(header->height, 256u);
  EXPECT_TRUE(HasAlphaChannel(header->colour_type));
}

TEST(EmbeddedPictures, UnknownNameGivesNoBytes) {
  EXPECT_TRUE(EmbeddedResource("Image20.png").empty());
}

}  // namespace
