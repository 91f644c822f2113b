// LocalAlloc and LocalFree of the worlds that are not Windows: fixed memory only, each block
// counted until it is freed.
#include <cstdlib>
#include <cstring>

#include "platform/win/common/hosted_system.h"

namespace win_common {

namespace {

// What memory not asked to be zeroed holds: Windows gives whatever was there before, so code that
// forgets LMEM_ZEROINIT must not find zeros by luck.
constexpr int kUninitialisedFill = 0xCD;

}  // namespace

win::HLOCAL HostedSystem::LocalAlloc(win::UINT uFlags, win::SIZE_T uBytes) {
  CatchUp();
  if ((uFlags & ~win::LMEM_ZEROINIT) != win::LMEM_FIXED) {
    // Movable memory is a handle to be locked, and LocalLock is not part of the subset.
    Fail(win::ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (Hits(faults_.allocationFails)) {
    Fail(win::ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Exactly the size asked for, so that a write past it is caught by the sanitizers.
  void* memory = std::malloc(uBytes == 0 ? 1 : uBytes);
  if (memory == nullptr) {
    Fail(win::ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (uBytes > 0) {
    std::memset(memory, (uFlags & win::LMEM_ZEROINIT) != 0 ? 0 : kUninitialisedFill, uBytes);
  }
  allocations_.emplace(memory, uBytes);
  return memory;
}

win::HLOCAL HostedSystem::LocalFree(win::HLOCAL hMem) {
  CatchUp();
  if (hMem == nullptr) {
    return nullptr;
  }
  auto it = allocations_.find(hMem);
  if (it == allocations_.end()) {
    Fail(win::ERROR_INVALID_HANDLE);
    return hMem;
  }
  allocations_.erase(it);
  std::free(hMem);
  return nullptr;
}

}  // namespace win_common
