// The embedded firmware image as Intel HEX lines, held by the window in Memo1. The window lies
// above the image loader, so the loader reaches the lines through this declaration; app/ defines
// it (app/embedded_image.cpp) over Memo1 and the window's message pump.
#pragma once

#include <cstdint>

// Reads the embedded image into buffer (capacity bytes) as ReadHexImage does, pumping the window's
// messages as it goes; false while there is no window to read from.
bool ParseHexImage(std::uint32_t capacity, std::uint8_t* buffer, std::uint32_t& startAddress,
                   std::uint32_t& length);
