/*
 * Plays the device side of emulated hidraw nodes from state held in memory. Tests queue input
 * reports, script answers and set refusals, while umockdev's worker thread takes requests through
 * the three signal handlers, and one mutex per device guards what both sides touch. A write that
 * matches its script row queues the reply that a later read takes. Each handler completes its
 * request once and returns TRUE. Plugging builds the sysfs chain from USB device to hidraw node
 * and ties the handlers to the device object.
 */
#include "tests/linux/fake_hidraw_bed.h"

#include <umockdev.h>

#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "tests/linux/hidraw_answers.h"

namespace linux_test {

namespace {

using hidraw_answers::Format;
using hidraw_answers::Take;

void Complete(UMockdevIoctlClient* client, long result, int error) {
  umockdev_ioctl_client_complete(client, result, error);
}

}  // namespace

// --- the device ---

void FakeHidDevice::QueueInput(Bytes report, std::uint32_t delayMs) {
  std::lock_guard lock(mutex_);
  input_.push_back({Clock::now() + std::chrono::milliseconds(delayMs), std::move(report)});
}

void FakeHidDevice::Script(std::vector<ExchangeRow> rows) {
  std::lock_guard lock(mutex_);
  // The new rows replace any that earlier writes have not used up.
  script_.assign(rows.begin(), rows.end());
}

void FakeHidDevice::RefuseWritesFor(std::uint32_t ms) {
  std::lock_guard lock(mutex_);
  // Each call overwrites the previous deadline, so a call with 0 ends a running refusal at once.
  writes_refused_until_ = Clock::now() + std::chrono::milliseconds(ms);
}

std::vector<Bytes> FakeHidDevice::Writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

int FakeHidDevice::Mismatches() const {
  std::lock_guard lock(mutex_);
  return mismatches_;
}

std::size_t FakeHidDevice::UnreadReports() const {
  std::lock_guard lock(mutex_);
  // Reports whose delay has not run out yet are counted too.
  return input_.size();
}

void FakeHidDevice::MarkRemoved() {
  std::lock_guard lock(mutex_);
  removed_ = true;
}

Bytes FakeHidDevice::Descriptor() const {
  // Vendor-defined usage page, 64-byte input and output reports.
  Bytes descriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
  // The ID item has to stand before the input and output fields that follow, because it applies to
  // the fields declared after it.
  if (traits_.numberedReports) {
    descriptor.insert(descriptor.end(), {0x85, 0x01});  // Report ID 1
  }
  descriptor.insert(descriptor.end(), {0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x09,
                                       0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0});
  return descriptor;
}

// Nested in the device so that the handlers reach its private state, while the header needs no
// glib types.
struct FakeHidDevice::Requests {
  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
  static gboolean OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
  static gboolean OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
};

gboolean FakeHidDevice::Requests::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client,
                                          gpointer self) {
  auto* device = static_cast<FakeHidDevice*>(self);
  {
    std::lock_guard lock(device->mutex_);
    // The lock covers only the removal flag; the description below is built from traits_, which is
    // const.
    if (device->removed_) {
      Complete(client, -1, ENODEV);
      return TRUE;
    }
  }
  if (hidraw_answers::AnswerDescriptionQuery(client, device->traits_.vendorId,
                                             device->traits_.productId, device->Descriptor())) {
    return TRUE;
  }
  Complete(client, -1, ENOTTY);
  return TRUE;
}

gboolean FakeHidDevice::Requests::OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client,
                                         gpointer self) {
  auto* device = static_cast<FakeHidDevice*>(self);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  std::lock_guard lock(device->mutex_);
  // Checked before the queue, so reports still waiting at the unplug are not delivered afterwards.
  if (device->removed_) {
    Complete(client, -1, EIO);
    return TRUE;
  }
  // Only the front report is looked at: one queued with 30 ms delay holds back a later one with
  // none, which keeps the reports in order.
  if (device->input_.empty() || device->input_.front().due > Clock::now()) {
    Complete(client, -1, EAGAIN);
    return TRUE;
  }
  const Bytes report = std::move(device->input_.front().report);
  device->input_.pop_front();
  // One read takes one whole report. A 64-byte report read into 65 bytes returns 64; a report
  // longer than the buffer is cut and its rest is gone, as it has already left the queue.
  const std::size_t n = std::min<std::size_t>(report.size(), arg->data_len);
  if (n > 0) {  // an empty report has no bytes to copy, and memcpy takes no null source
    std::memcpy(arg->data, report.data(), n);
  }
  Complete(client, static_cast<long>(n), 0);
  return TRUE;
}

gboolean FakeHidDevice::Requests::OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client,
                                          gpointer self) {
  auto* device = static_cast<FakeHidDevice*>(self);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  std::lock_guard lock(device->mutex_);
  if (device->removed_) {
    Complete(client, -1, ENODEV);
    return TRUE;
  }
  // A refused write is neither recorded nor matched against the script, so a retry meets the same
  // row.
  if (Clock::now() < device->writes_refused_until_) {
    Complete(client, -1, EAGAIN);
    return TRUE;
  }
  Bytes written(arg->data, arg->data + arg->data_len);
  device->writes_.push_back(written);
  if (!device->script_.empty()) {
    ExchangeRow& row = device->script_.front();
    // Only the row's first bytes count: expecting 00 A4 accepts a 65-byte write that starts with
    // them. The size test comes first because std::equal would otherwise read past a shorter
    // write.
    if (written.size() < row.expect.size() ||
        !std::equal(row.expect.begin(), row.expect.end(), written.begin())) {
      ++device->mismatches_;
    } else if (row.reply) {
      device->input_.push_back(
          {Clock::now() + std::chrono::milliseconds(row.delayMs), std::move(*row.reply)});
    }
    // The row is used up after a mismatch too, and its reply is then never queued. The pop must
    // come last, since row refers into the deque.
    device->script_.pop_front();
  }
  Complete(client, static_cast<long>(written.size()), 0);
  return TRUE;
}

// --- the test bed ---

FakeHidrawBed::FakeHidrawBed() : bed_(umockdev_testbed_new()) {}

FakeHidrawBed::~FakeHidrawBed() {
  // The devices are destroyed with entries_ after this body, so the raw pointers held by the
  // signal connections outlast the release of handlers and bed.
  for (Entry& entry : entries_) {
    if (entry.handler != nullptr) {
      g_object_unref(entry.handler);
    }
  }
  g_object_unref(bed_);
}

std::string FakeHidrawBed::UsbName(const DeviceTraits& traits) {
  return Format("1-%u", traits.node);
}

// The node number goes into the USB name and the hidraw name, so devices plugged into one bed need
// different numbers.
FakeHidDevice& FakeHidrawBed::Plug(const DeviceTraits& traits) {
  Entry entry;
  entry.device = std::make_unique<FakeHidDevice>(traits);
  const std::string usbName = UsbName(traits);
  // The attribute list and the property list each end with their own null. The strings from Format
  // live until the call returns, which keeps their c_str() pointers valid.
  entry.usbPath = Take(umockdev_testbed_add_device(
      bed_, "usb", usbName.c_str(), nullptr,
      // attributes
      "idVendor", Format("%04x", traits.vendorId).c_str(), "idProduct",
      Format("%04x", traits.productId).c_str(), "bcdDevice", Format("%04x", traits.version).c_str(),
      nullptr,
      // properties
      "DEVTYPE", "usb_device", "PRODUCT",
      Format("%x/%x/%x", traits.vendorId, traits.productId, traits.version).c_str(), nullptr));
  const std::string interfacePath = Take(
      umockdev_testbed_add_device(bed_, "usb", (usbName + ":1.0").c_str(), entry.usbPath.c_str(),
                                  nullptr, "DEVTYPE", "usb_interface", nullptr));
  // Written in two parts because Format takes three numbers at most. Vendor 4b31, product 9c02 and
  // node 1 give 0003:4B31:9C02.0002.
  const std::string hidName = Format("0003:%04X:%04X.", traits.vendorId, traits.productId) +
                              Format("%04X", traits.node + 1);
  const std::string hidPath = Take(umockdev_testbed_add_device(
      bed_, "hid", hidName.c_str(), interfacePath.c_str(), nullptr, "HID_ID",
      Format("0003:%08X:%08X", traits.vendorId, traits.productId).c_str(), nullptr));
  // The node itself comes from a description: only that form gives it a /dev file.
  const std::string node = Format("hidraw%u", traits.node);
  entry.hidrawPath = hidPath + "/hidraw/" + node;
  // The description wants the device path without its /sys prefix, so those four characters are
  // cut off.
  const std::string description = "P: " + entry.hidrawPath.substr(std::strlen("/sys")) +
                                  "\nN: " + node + "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/" +
                                  node + "\n";
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(bed_, description.c_str(), &error)) {
    throw std::runtime_error(error->message);
  }
  UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
  entry.handler = handler;
  // The handlers get the device's bare address. It stays the same when the entry is moved and
  // entries_ grows, because the entry holds the device by unique_ptr.
  g_signal_connect(handler, "handle-ioctl", G_CALLBACK(FakeHidDevice::Requests::OnIoctl),
                   entry.device.get());
  g_signal_connect(handler, "handle-read", G_CALLBACK(FakeHidDevice::Requests::OnRead),
                   entry.device.get());
  g_signal_connect(handler, "handle-write", G_CALLBACK(FakeHidDevice::Requests::OnWrite),
                   entry.device.get());
  // Attached only after all three signals are connected, so no request finds a handler missing.
  if (!umockdev_testbed_attach_ioctl(bed_, ("/dev/" + node).c_str(), handler, &error)) {
    throw std::runtime_error(error->message);
  }
  // Taken before the move, which leaves entry.device empty.
  FakeHidDevice& device = *entry.device;
  entries_.push_back(std::move(entry));
  return device;
}

void FakeHidrawBed::Unplug(FakeHidDevice& device) {
  for (Entry& entry : entries_) {
    if (entry.device.get() != &device) {
      continue;
    }
    // Marked first, so that whoever reacts to the removal events already gets errors from the
    // node. The entry itself stays, and a test can still ask the device for its writes after the
    // unplug.
    device.MarkRemoved();
    umockdev_testbed_uevent(bed_, entry.hidrawPath.c_str(), "remove");
    umockdev_testbed_uevent(bed_, entry.usbPath.c_str(), "remove");
    umockdev_testbed_remove_device(bed_, entry.hidrawPath.c_str());
    umockdev_testbed_remove_device(bed_, entry.usbPath.c_str());
    return;
  }
}

}  // namespace linux_test
