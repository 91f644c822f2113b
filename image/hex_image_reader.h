// Turning Intel HEX lines into one contiguous byte image. The lines are handed in, so the reader
// knows nothing of where they are kept; the embedded image's come from the window
// (image/embedded_image.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Called after each line measured and each data record placed, so that whoever reads a long image
// can keep its window answering meanwhile.
using HexImagePump = std::function<void()>;

// Places the image the lines describe into buffer (capacity bytes) and reports where it starts and
// how long it is; false for a line that does not begin a record, no end-of-file record, a record
// that does not fit or a data record whose checksum differs.
bool ReadHexImage(const std::vector<std::string>& lines, std::uint32_t capacity,
                  std::uint8_t* buffer, std::uint32_t& startAddress, std::uint32_t& length,
                  const HexImagePump& pump);
// The characters at position..position+width-1 of line read as hexadecimal (width 2 or 4).
std::uint32_t HexField(const std::string& line, int position, int width);
