// The firmware image in memory, as plain bytes with its start address and length.
#pragma once

#include <cstdint>
#include <string>

constexpr std::uint32_t ImageCapacity = 0x80000;
extern std::uint8_t ImageBuffer[ImageCapacity];

struct ImageDescriptorRecord {
  std::uint32_t StartAddress = 0;
  std::uint32_t Length = 0;
};
extern ImageDescriptorRecord ImageDescriptor;

// The embedded image's nominal file name; no file of that name is ever opened.
extern const char* const ImageFileName;

bool LoadImage(const std::string& path);
