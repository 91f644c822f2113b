// Plugging and unplugging reach the registered windows as WM_DEVICECHANGE with a
// DEV_BROADCAST_DEVICEINTERFACE record naming the interface's path.
#include <poll.h>

#include <cstddef>
#include <cstring>
#include <functional>

#include "platform/win/linux/device_paths.h"
#include "platform/win/linux/monotonic_clock.h"
#include "tests/linux/linux_fixture.h"
#include "tests/support/interface_news.h"

namespace linux_test {
namespace {

struct Posted {
  win::HWND hwnd;
  win::UINT msg;
  win::WPARAM wParam;
  Bytes record;

  win::DEV_BROADCAST_DEVICEINTERFACE_A Header() const {
    win::DEV_BROADCAST_DEVICEINTERFACE_A header{};
    std::memcpy(&header, record.data(), offsetof(win::DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name));
    return header;
  }
  std::string Name() const {
    return reinterpret_cast<const char*>(record.data()) +
           offsetof(win::DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
  }
};

class RecordingSink : public win::MessageSink {
 public:
  void PostMessageBytes(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, const void* record,
                        std::size_t size) override {
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    posted.push_back({hwnd, msg, wParam, Bytes(bytes, bytes + size)});
  }
  std::vector<Posted> posted;
};

const auto kWindow = reinterpret_cast<win::HWND>(0x1234);

class Hotplug : public LinuxWorld {
 protected:
  Hotplug() { win::SetMessageSink(&sink); }
  ~Hotplug() override { win::SetMessageSink(nullptr); }

  win::HDEVNOTIFY Register(const win::GUID& guid, win::DWORD flags = 0) {
    return testing_support::RegisterForInterfaceNews(kWindow, guid, flags);
  }
  // Lets the world deliver as an idle message loop does, until count messages came: the loop
  // sleeps on the world's descriptor and asks it to deliver once it is readable. The bound is
  // generous, for a machine busy with other work.
  void PumpUntil(std::size_t count) {
    const std::uint64_t start = linux_win::MonotonicMs();
    while (sink.posted.size() < count && linux_win::MonotonicMs() - start < 30000) {
      pollfd watch{system.EventDescriptor(), POLLIN, 0};
      ::poll(&watch, 1, 1000);
      system.WaitForEvents(0);
    }
  }

  RecordingSink sink;
};

TEST_F(Hotplug, ArrivalAndRemovalReachTheRegisteredWindow) {
  // Before anyone listens there is nothing to wait on; afterwards the monitor's descriptor, and
  // still no time at which the loop must look again.
  EXPECT_EQ(system.EventDescriptor(), -1);
  ASSERT_NE(Register(linux_win::kHidInterfaceGuid), nullptr);
  EXPECT_GE(system.EventDescriptor(), 0);
  EXPECT_EQ(system.NextEventIn(), win::INFINITE);

  FakeHidDevice& bootloader = bed.Plug(kBootloader);
  PumpUntil(1);
  bed.Unplug(bootloader);
  PumpUntil(2);

  const std::string path = HidPath("vid_4b31&pid_9c02", "hidraw1");
  ASSERT_EQ(sink.posted.size(), 2u);
  const win::WPARAM events[] = {win::DBT_DEVICEARRIVAL, win::DBT_DEVICEREMOVECOMPLETE};
  for (std::size_t i = 0; i < 2; ++i) {
    const Posted& message = sink.posted[i];
    EXPECT_EQ(message.hwnd, kWindow);
    EXPECT_EQ(message.msg, win::WM_DEVICECHANGE);
    EXPECT_EQ(message.wParam, events[i]);
    const auto header = message.Header();
    EXPECT_EQ(header.dbcc_size, message.record.size());
    EXPECT_EQ(header.dbcc_size,
              offsetof(win::DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + path.size() + 1);
    EXPECT_EQ(header.dbcc_devicetype, win::DBT_DEVTYP_DEVICEINTERFACE);
    EXPECT_TRUE(header.dbcc_classguid == linux_win::kHidInterfaceGuid);
    // The removal names the interface although its device has left sysfs by then.
    EXPECT_EQ(message.Name(), path);
  }
}

TEST_F(Hotplug, ADevicePresentAtRegistrationIsNamedWhenItGoes) {
  FakeHidDevice& pad = bed.Plug(kPad);
  ASSERT_NE(Register(linux_win::kHidInterfaceGuid), nullptr);
  bed.Unplug(pad);
  PumpUntil(1);
  ASSERT_EQ(sink.posted.size(), 1u);
  EXPECT_EQ(sink.posted[0].wParam, win::DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(sink.posted[0].Name(), HidPath("vid_4b32&pid_7e21", "hidraw2"));
}

TEST_F(Hotplug, NothingReachesAWindowThatUnregistered) {
  win::HDEVNOTIFY registration = Register(linux_win::kHidInterfaceGuid);
  ASSERT_NE(registration, nullptr);
  EXPECT_TRUE(win::UnregisterDeviceNotification(registration));
  EXPECT_FALSE(win::UnregisterDeviceNotification(registration));

  bed.Plug(kBootloader);
  const std::uint64_t start = linux_win::MonotonicMs();
  while (linux_win::MonotonicMs() - start < 200) {
    system.WaitForEvents(20);
  }
  EXPECT_TRUE(sink.posted.empty());
  EXPECT_EQ(system.NotificationRegistrations(), 0);
}

TEST_F(Hotplug, EachRegistrationHearsOfItsOwnClass) {
  ASSERT_NE(Register(linux_win::kHidInterfaceGuid), nullptr);
  ASSERT_NE(Register(win::GUID_DEVINTERFACE_USB_DEVICE), nullptr);

  bed.Plug(kPad);
  PumpUntil(2);
  ASSERT_EQ(sink.posted.size(), 2u);
  // udev announces the USB device before the HID node below it.
  EXPECT_TRUE(sink.posted[0].Header().dbcc_classguid == win::GUID_DEVINTERFACE_USB_DEVICE);
  EXPECT_EQ(sink.posted[0].Name(), std::string("\\\\?\\usb#vid_4b32&pid_7e21#1-2#") + kUsbGuidText);
  EXPECT_TRUE(sink.posted[1].Header().dbcc_classguid == linux_win::kHidInterfaceGuid);
  EXPECT_EQ(sink.posted[1].Name(), HidPath("vid_4b32&pid_7e21", "hidraw2"));
}

TEST_F(Hotplug, ARegistrationNeedsADeviceInterfaceFilter) {
  win::DEV_BROADCAST_HDR volume{sizeof volume, win::DBT_DEVTYP_VOLUME, 0};
  EXPECT_EQ(win::RegisterDeviceNotificationA(kWindow, &volume, 0), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(win::RegisterDeviceNotificationA(kWindow, nullptr, 0), nullptr);
  EXPECT_EQ(system.NotificationRegistrations(), 0);
}

}  // namespace
}  // namespace linux_test
