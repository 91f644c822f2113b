#include "platform/win/native/device_claims.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "platform/win/native/native_calls.h"

namespace native_win {

namespace {

constexpr native_calls::Dword kWaitObject0 = 0x00000000;
constexpr native_calls::Dword kErrorAccessDenied = 5;
constexpr native_calls::Dword kWaitAbandoned = 0x00000080;

// Device paths differ in case between the calls that list them; the name must not. A hash keeps
// the name short and free of the backslashes a kernel object's name may not hold. The name is in
// the machine's global namespace: a device is one for every session of the machine (fast user
// switching, remote desktop), and a claim in a session's own namespace would let a program of
// each write to it. Any user may make a mutex there; only file mappings need a privilege.
std::string MutexName(const std::string& path) {
  std::uint64_t hash = 1469598103934665603ull;
  for (const char c : path) {
    hash ^= static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    hash *= 1099511628211ull;
  }
  char name[64];
  std::snprintf(name, sizeof name, "Global\\controller-updater-device-%016llx",
                static_cast<unsigned long long>(hash));
  return name;
}

}  // namespace

DeviceClaims::~DeviceClaims() {
  for (auto& [handle, entry] : entries_) {
    if (entry.mutex != nullptr) {
      native_calls::ReleaseMutex(entry.mutex);
      native_calls::CloseHandle(entry.mutex);
    }
  }
}

void DeviceClaims::Opened(void* handle, const std::string& path) {
  entries_[handle] = Entry{MutexName(path), nullptr};
}

bool DeviceClaims::Claim(void* handle) {
  const auto found = entries_.find(handle);
  if (found == entries_.end() || found->second.mutex != nullptr) {
    return true;
  }
  Entry& entry = found->second;
  void* mutex = native_calls::CreateMutexA(nullptr, 0, entry.name.c_str());
  if (mutex == nullptr) {
    // The mutex exists only while a program holds or asks for the claim; one this user may not
    // open belongs to another user's program, which holds the device.
    if (native_calls::GetLastError() == kErrorAccessDenied) {
      return false;
    }
    // No mutex to be had (no room for kernel objects): the device is used unguarded, as it
    // would be without the claim.
    return true;
  }
  const native_calls::Dword waited = native_calls::WaitForSingleObject(mutex, 0);
  // An abandoned claim belonged to a program that ended without closing its handle.
  if (waited != kWaitObject0 && waited != kWaitAbandoned) {
    native_calls::CloseHandle(mutex);
    return false;
  }
  entry.mutex = mutex;
  return true;
}

void DeviceClaims::Closing(void* handle) {
  const auto found = entries_.find(handle);
  if (found == entries_.end()) {
    return;
  }
  if (found->second.mutex != nullptr) {
    native_calls::ReleaseMutex(found->second.mutex);
    native_calls::CloseHandle(found->second.mutex);
  }
  entries_.erase(found);
}

}  // namespace native_win
