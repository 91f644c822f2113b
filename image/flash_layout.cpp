#include "image/flash_layout.h"

FlashLayoutRecord FlashLayout;

namespace {
// The controller's application flash; the same for every device ID and configuration.
constexpr std::uint32_t ApplicationFlashBytes = 0x11000;
}  // namespace

bool ComputeFlashLayout() {
  FlashLayout.ApplicationFlashSize = ApplicationFlashBytes;
  return true;
}
