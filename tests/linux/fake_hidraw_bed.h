// Emulated kernel devices for the Linux device system, built with umockdev: a sysfs tree of USB
// devices with one HID interface and its hidraw node each, uevents for plugging and unplugging,
// and each node's reads, writes and ioctls answered by a scripted device. The tests run under
// umockdev's preload library (main.cpp arranges it), which points /sys, /dev and the udev
// monitor at the test bed.
#pragma once
// umockdev's header stays in the .cpp: glib's TRUE and FALSE macros would break win::TRUE and
// win::FALSE in every test that includes this one.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct _UMockdevTestbed;

namespace linux_test {

using Bytes = std::vector<std::uint8_t>;

// One step of a scripted conversation: the write the device expects (its first bytes; empty
// takes any write), and the input report it answers with after delayMs (none: no answer).
struct ExchangeRow {
  Bytes expect;
  std::optional<Bytes> reply;
  std::uint32_t delayMs = 0;
};

struct DeviceTraits {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  unsigned node = 0;               // hidrawN
  std::uint16_t version = 0x0100;  // bcdDevice
  bool numberedReports = false;    // its descriptor carries report IDs
};

// The device behind one hidraw node, as the kernel presents it: reads give whole input reports
// (without a report ID for a device that does not number its reports), writes take the report ID
// first. Answered on umockdev's worker thread; every member is safe to call from the test.
class FakeHidDevice {
 public:
  explicit FakeHidDevice(const DeviceTraits& traits) : traits_(traits) {}
  const DeviceTraits& Traits() const { return traits_; }

  // An input report that becomes readable delayMs from now.
  void QueueInput(Bytes report, std::uint32_t delayMs = 0);
  // Each write takes the next row; a write that does not match it is counted as a mismatch.
  void Script(std::vector<ExchangeRow> rows);
  // Writes are refused with EAGAIN for this long from now (the device does not take them yet).
  void RefuseWritesFor(std::uint32_t ms);

  std::vector<Bytes> Writes() const;
  int Mismatches() const;
  // Reports queued and not read yet.
  std::size_t UnreadReports() const;
  // The device was unplugged: reads fail with EIO and writes with ENODEV, as hidraw's do.
  void MarkRemoved();

  // umockdev's worker thread answers through these.
  struct Requests;

 private:
  using Clock = std::chrono::steady_clock;
  struct Input {
    Clock::time_point due;
    Bytes report;
  };
  Bytes Descriptor() const;

  const DeviceTraits traits_;
  mutable std::mutex mutex_;
  std::deque<Input> input_;
  std::deque<ExchangeRow> script_;
  std::vector<Bytes> writes_;
  int mismatches_ = 0;
  bool removed_ = false;
  Clock::time_point writes_refused_until_{};
};

class FakeHidrawBed {
 public:
  FakeHidrawBed();
  ~FakeHidrawBed();
  FakeHidrawBed(const FakeHidrawBed&) = delete;
  FakeHidrawBed& operator=(const FakeHidrawBed&) = delete;

  // Adds a USB device with one HID interface and its hidraw node. udev announces each as it is
  // added, as it does for a device plugged in; a monitor listening then hears of it.
  FakeHidDevice& Plug(const DeviceTraits& traits);
  // Removes it with udev's removal announcements (the hidraw node, then the USB device).
  void Unplug(FakeHidDevice& device);

  // The sysfs name of the USB device that holds the node ("1-3" for hidraw3).
  static std::string UsbName(const DeviceTraits& traits);

 private:
  struct Entry {
    std::unique_ptr<FakeHidDevice> device;
    std::string usbPath;
    std::string hidrawPath;
    void* handler = nullptr;  // the node's UMockdevIoctlBase
  };
  ::_UMockdevTestbed* bed_;
  std::vector<Entry> entries_;
};

}  // namespace linux_test
