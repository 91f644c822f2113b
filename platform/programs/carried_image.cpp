/*
 * Finds the text resource that Form1's description names for Memo1, parses its lines as a HEX
 * image and searches the resulting bytes for the version text. Each stage needs the one before it,
 * so a failure returns early with readable still false. The bytes go into a local buffer, which
 * leaves ImageBuffer and ImageDescriptor untouched.
 */
#include "platform/programs/carried_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/hex_image_reader.h"
#include "image/image_loading.h"
#include "platform/widgets/resources.h"
#include "platform/widgets/strings.h"
#include "update/programming_loop.h"

namespace carried_image {

namespace {

// The name of the resource whose text is Memo1's lines ("Lines=@NAME" in the description).
std::string MemoLinesResource() {
  const std::string form = EmbeddedResourceText("Form1.form");
  const std::size_t memo = form.find("\nMemo1:");
  if (memo == std::string::npos) {
    return {};
  }
  // Without a later newline the count wraps to a huge value, which substr cuts at the end of the
  // text.
  const std::string line = form.substr(memo + 1, form.find('\n', memo + 1) - memo - 1);
  constexpr const char* kLines = "Lines=@";
  const std::size_t at = line.find(kLines);
  if (at == std::string::npos) {
    return {};
  }
  const std::size_t from = at + std::strlen(kLines);
  return line.substr(from, line.find(' ', from) - from);
}

}  // namespace

CarriedImage ReadCarriedImage() {
  CarriedImage image;
  // Set before anything can fail, so even an unreadable image has its name.
  image.fileName = ImageFileName;
  const std::string resource = MemoLinesResource();
  if (resource.empty()) {
    return image;
  }
  TStringList lines;
  lines.SetText(EmbeddedResourceText(resource));
  std::vector<std::string> text;
  for (int i = 0; i < lines.Count(); ++i) {
    text.push_back(lines[i]);
  }
  std::vector<std::uint8_t> bytes(ImageCapacity);
  // A failure here can leave startAddress and length already filled in; only readable tells
  // whether they count.
  if (!ReadHexImage(text, ImageCapacity, bytes.data(), image.startAddress, image.length, [] {})) {
    return image;
  }
  image.readable = true;
  image.finalStep = FinalProgressPosition(image.length);
  // The image names itself with the first part of its file name ("WMX3R415_V10_..." carries
  // "WMX3R415 V1.0 ...").
  const std::string label = image.fileName.substr(0, image.fileName.find('_'));
  // The span stays inside bytes: a successful read has placed the record at the highest address,
  // which requires its offset plus count to be within ImageCapacity.
  image.version =
      FirmwareVersionIn(std::span<const std::uint8_t>(bytes.data(), image.length), label);
  return image;
}

std::optional<std::string> FirmwareVersionIn(std::span<const std::uint8_t> image,
                                             std::string_view label) {
  // An empty label would otherwise match at the first space in the image.
  if (label.empty()) {
    return std::nullopt;
  }
  const std::string start = std::string(label) + " ";
  const auto found = std::search(image.begin(), image.end(), start.begin(), start.end());
  if (found == image.end()) {
    return std::nullopt;
  }
  std::string text;
  // Only the first match is considered: an unprintable byte in it gives nothing, even if a later
  // match would be clean. The end of the image closes the text as a NUL does.
  for (auto at = found; at != image.end() && *at != 0; ++at) {
    if (*at < 0x20 || *at > 0x7E) {
      return std::nullopt;
    }
    text += static_cast<char>(*at);
  }
  return text;
}

}  // namespace carried_image
