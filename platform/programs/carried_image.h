// The firmware image a program carries, read before any controller is looked for: its size, so
// that updater-cli tells the progress out of the run's true total from the first step, and the
// version the image gives itself, for each program's --version.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace carried_image {

struct CarriedImage {
  bool readable = false;  // the lines the window holds make an image
  std::uint32_t startAddress = 0;
  std::uint32_t length = 0;
  std::string fileName;                // the image's nominal file name
  std::optional<std::string> version;  // "WMX3R415 V1.0 2015-02-03"
  // The progress position a run that writes the image ends at when all goes well: the run's total.
  int finalStep = 0;
};

// Reads the image from the lines the window description gives Memo1, as the window's loader will.
CarriedImage ReadCarriedImage();

// The version the firmware image gives itself: the first text in its bytes that begins with
// label and a space, up to its terminating NUL (printable characters only); nothing when there is
// none.
std::optional<std::string> FirmwareVersionIn(std::span<const std::uint8_t> image,
                                             std::string_view label);

}  // namespace carried_image
