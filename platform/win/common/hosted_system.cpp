/*
 * Frees the LocalAlloc blocks nobody freed and records the error a failing call leaves behind.
 */
#include "platform/win/common/hosted_system.h"

#include <cstdlib>

namespace win_common {

HostedSystem::~HostedSystem() {
  for (auto& [memory, size] : allocations_) {
    std::free(memory);
  }
}

win::BOOL HostedSystem::Fail(win::DWORD error) {
  last_error_ = error;
  return win::FALSE;
}

}  // namespace win_common
