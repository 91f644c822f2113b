// The embedded firmware image as Intel HEX lines, held by the window in Memo1. The window lies
// above the image loader and hands the lines down: app/ installs Memo1 here when the window is
// made, and the loader reads them, pumping the window's messages as it goes.
#pragma once

#include <cstdint>

class TMemo;

// The memo whose lines are the embedded image from now on; null takes it away.
void InstallEmbeddedImage(TMemo* memo);

// Reads the embedded image into buffer (capacity bytes) as ReadHexImage does, pumping the
// application's messages as it goes; false while no memo is installed.
bool ParseHexImage(std::uint32_t capacity, std::uint8_t* buffer, std::uint32_t& startAddress,
                   std::uint32_t& length);
