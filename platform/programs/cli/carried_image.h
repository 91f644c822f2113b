// The firmware image updater-cli carries, read before any controller is looked for: its size, so
// that the progress is told out of the run's true total from the first step, and the version the
// image gives itself, for --version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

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

}  // namespace cli
