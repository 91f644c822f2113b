// PNG pictures to and from pixels through the Windows Imaging Component. Neutral declarations:
// the window system's files that see our win_api.h include this, native_pictures.cpp sees the SDK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace win32_native {

// Top-down rows of 32-bit pixels, blue-green-red-alpha in memory, colour premultiplied by alpha
// (what AlphaBlend composites).
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> bgra;
};

// Decodes PNG bytes; false when they are not a picture the codecs can read.
bool DecodePng(const std::uint8_t* data, std::size_t size, Pixels& out);
// Writes the pixels (alpha ignored: the picture is opaque) as a PNG file; false when it failed.
bool SavePng(const Pixels& pixels, const std::string& path);

}  // namespace win32_native
