// The emulated machine's device files as the shared calls on them see them (HostedSystem's
// ReadFile, WriteFile, GetOverlappedResult, CancelIoEx and CloseHandle), and a report delivered
// into a read; the attempts and waits are in overlapped_io.cpp.
#include <cstring>
#include <span>
#include <utility>

#include "platform/win/common/status_codes.h"
#include "sim/emulated_windows/emulated_system.h"

namespace sim {

win::DWORD EmulatedSystem::Deliver(const File& file, std::uint8_t* buffer, win::DWORD length,
                                   std::span<const std::uint8_t> report) {
  const win::DWORD n = static_cast<win::DWORD>(std::min<std::size_t>(length, report.size()));
  if (n > 0) {
    std::memcpy(buffer, report.data(), n);
  }
  bus_.ReadCompleted(file.id, report.first(n));
  return n;
}

std::optional<bool> EmulatedSystem::FileOpenedOverlapped(win::HANDLE handle) {
  return objects_.OpenedOverlapped<File>(handle);
}

bool EmulatedSystem::CloseFile(win::HANDLE handle) {
  return objects_.Close<File>(handle);
}

}  // namespace sim
