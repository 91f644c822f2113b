// A Linux device system over a umockdev bed, with the identities the tool looks for and a few
// others, and helpers that walk SetupAPI as the system's locators do.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/linux/linux_system.h"
#include "platform/win/win_api.h"
#include "platform/win/win_system.h"
#include "tests/linux/fake_hidraw_bed.h"

namespace linux_test {

inline const DeviceTraits kOtherHid{0x046D, 0xC52B, 0, 0x1201, false};
inline const DeviceTraits kBootloader{0x4B31, 0x9C02, 1, 0x0035, false};
inline const DeviceTraits kPad{0x4B32, 0x7E21, 2, 0x0110, false};
inline const DeviceTraits kNumbered{0x1234, 0x5678, 10, 0x0001, true};

inline void PrintTo(const DeviceTraits& traits, std::ostream* out) {
  *out << std::hex << traits.vendorId << ":" << traits.productId << " on hidraw" << std::dec
       << traits.node;
}

inline const char* const kHidGuidText = "{4d1e55b2-f16f-11cf-88cb-001111000030}";
inline const char* const kUsbGuidText = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

inline std::string HidPath(const char* ids, const char* node) {
  return std::string("\\\\?\\hid#") + ids + "#" + node + "#" + kHidGuidText;
}

// Windows' answer as a pair, so that a failed expectation shows the last-error code.
struct Outcome {
  win::BOOL ok;
  win::DWORD error;
  bool operator==(const Outcome&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "{ok " << o.ok << ", error " << o.error << "}";
}
inline Outcome Last(win::BOOL ok) {
  return {ok, win::GetLastError()};
}

class LinuxWorld : public ::testing::Test {
 protected:
  LinuxWorld() { win::InstallSystem(&system); }
  ~LinuxWorld() override { win::InstallSystem(nullptr); }

  // The interface paths of a class, by index, as SetupAPI lists them now.
  std::vector<std::string> InterfacePaths(const win::GUID& guid);
  win::HANDLE Open(const std::string& path);

  FakeHidrawBed bed;  // first: the system sees the bed from its start
  linux_win::LinuxSystem system;
};

}  // namespace linux_test
