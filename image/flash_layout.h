// The application flash size told to bootloaders older than version 35.
#pragma once

#include <cstdint>

struct FlashLayoutRecord {
  std::uint32_t ApplicationFlashSize = 0;
};
extern FlashLayoutRecord FlashLayout;

bool ComputeFlashLayout();
