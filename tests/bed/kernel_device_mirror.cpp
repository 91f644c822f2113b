#include "tests/bed/kernel_device_mirror.h"

#include <umockdev.h>

#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

#include "tests/linux/hidraw_answers.h"

namespace bed {

namespace {

using hidraw_answers::Format;
using hidraw_answers::Take;

void Complete(UMockdevIoctlClient* client, long result, int error) {
  umockdev_ioctl_client_complete(client, result, error);
  g_object_unref(client);
}

// Copies text, with its terminating NUL where it fits, into an ioctl's result buffer.
void CompleteWithText(UMockdevIoctlClient* client, const std::string& text, std::size_t room) {
  GError* error = nullptr;
  UMockdevIoctlData* data =
      umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, room, &error);
  if (data == nullptr) {
    g_clear_error(&error);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  const std::size_t n = std::min(room, text.size() + 1);
  std::memcpy(data->data, text.c_str(), n);
  umockdev_ioctl_client_complete(client, static_cast<long>(n), 0);
  g_object_unref(data);
}

// hidraw keeps a ring of HIDRAW_BUFFER_SIZE (64) slots for each reader, one always free: a reader
// that does not read holds at most 63 reports, and the reports that come meanwhile are dropped
// for it alone.
constexpr std::size_t kReportsHeldPerReader = 63;
// HID_MAX_BUFFER_SIZE: the longest report any HID transport hands the kernel; a longer one never
// reaches hidraw.
constexpr std::size_t kLongestReport = 16384;

// What each of a node's handlers holds: the node, for as long as umockdev keeps the handler (while
// a program still holds a connection to a withdrawn node, its requests reach the node).
using NodeRef = std::shared_ptr<KernelDeviceMirror::Node>;

void ForgetNodeRef(gpointer ref, GClosure*) {
  delete static_cast<NodeRef*>(ref);
}

}  // namespace

struct KernelDeviceMirror::Node {
  KernelDeviceMirror* mirror = nullptr;
  std::string id;
  std::uint64_t instance = 0;
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;
  std::string name;     // what HIDIOCGRAWNAME answers: the product name, or none
  std::string serial;   // what HIDIOCGRAWUNIQ answers: the serial number, or none
  std::string devnode;  // "/dev/hidraw3"
  // Sysfs paths, parent first: USB device, its interface, the HID device, the hidraw node.
  std::vector<std::string> sysPaths;
  UMockdevIoctlBase* handler = nullptr;  // the bed's reference, until the node is withdrawn
  std::atomic<bool> removed{false};
  // A program opened the node once. Set on the handler's thread at the open itself, before the
  // program's first request is answered: an unplug that the bed's thread takes before it has
  // served the open must still see the node as opened.
  std::atomic<bool> opened{false};
  // The bed's thread only:
  int master = -1;  // the pty's master side, while the node is present
  // Each open of the node (a connection to its handler, as each open file of /dev/hidrawN is for
  // the kernel) has an input queue of its own; every report reaches every one open at the time.
  // Each holds a reference to its connection.
  std::map<UMockdevIoctlClient*, std::deque<Bytes>> readers;
  std::size_t waiting = 0;   // reports in all the queues
  bool readable = false;     // the pty holds its one byte
  bool toldTooLong = false;  // the bed said once that it drops reports too long

  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
  static gboolean OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
  static void OnOpen(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
  static gboolean OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
};

struct KernelDeviceMirror::Request {
  enum class Kind { Read, Write, Open };
  std::shared_ptr<Node> node;
  UMockdevIoctlClient* client = nullptr;  // holds a reference until completed (or, an open, kept)
  Kind kind = Kind::Read;
  Bytes report;  // a write's bytes
};

const Bytes& KernelDeviceMirror::Descriptor() {
  // Usage page 0xFF00, usage 1, one collection with a 64-byte input and a 64-byte output report.
  static const Bytes descriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00,
                                   0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x09, 0x01,
                                   0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};
  return descriptor;
}

// --- umockdev's worker thread ---

gboolean KernelDeviceMirror::Node::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client,
                                           gpointer self) {
  Node* node = static_cast<NodeRef*>(self)->get();
  if (node->removed) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
  }
  const gulong request = umockdev_ioctl_client_get_request(client);
  if (hidraw_answers::AnswerDescriptionQuery(client, node->vid, node->pid, Descriptor())) {
    return TRUE;
  }
  // The string queries carry their buffer's size in the request number.
  if (_IOC_TYPE(request) == 'H' && _IOC_DIR(request) == _IOC_READ) {
    const std::size_t room = _IOC_SIZE(request);
    switch (_IOC_NR(request)) {
      case 0x04:  // HIDIOCGRAWNAME
        CompleteWithText(client, node->name, room);
        return TRUE;
      case 0x05:  // HIDIOCGRAWPHYS
        CompleteWithText(client, "usb-bed-" + node->id + "/input0", room);
        return TRUE;
      case 0x08:  // HIDIOCGRAWUNIQ
        CompleteWithText(client, node->serial, room);
        return TRUE;
      default:
        break;
    }
  }
  // Feature reports and anything else: the device has none.
  umockdev_ioctl_client_complete(client, -1, EINVAL);
  return TRUE;
}

gboolean KernelDeviceMirror::Node::OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client,
                                          gpointer self) {
  const NodeRef& node = *static_cast<NodeRef*>(self);
  Request request;
  request.node = node;
  request.client = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
  {
    std::lock_guard lock(node->mirror->requests_mutex_);
    node->mirror->requests_.push_back(std::move(request));
  }
  node->mirror->wake_();
  return TRUE;
}

gboolean KernelDeviceMirror::Node::OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client,
                                           gpointer self) {
  const NodeRef& node = *static_cast<NodeRef*>(self);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  Request request;
  request.node = node;
  request.client = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
  request.kind = Request::Kind::Write;
  request.report.assign(arg->data, arg->data + arg->data_len);
  {
    std::lock_guard lock(node->mirror->requests_mutex_);
    node->mirror->requests_.push_back(std::move(request));
  }
  node->mirror->wake_();
  return TRUE;
}

void KernelDeviceMirror::Node::OnOpen(UMockdevIoctlBase*, UMockdevIoctlClient* client,
                                      gpointer self) {
  const NodeRef& node = *static_cast<NodeRef*>(self);
  node->opened = true;
  // Told before the connection's first request, on this same thread: its queue is there first.
  Request request;
  request.node = node;
  request.client = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
  request.kind = Request::Kind::Open;
  {
    std::lock_guard lock(node->mirror->requests_mutex_);
    node->mirror->requests_.push_back(std::move(request));
  }
  node->mirror->wake_();
}

// --- the bed's thread ---

KernelDeviceMirror::KernelDeviceMirror(sim::Bus& bus, std::function<void()> wake)
    : testbed_(umockdev_testbed_new()), bus_(bus), wake_(std::move(wake)) {
  for (const sim::BusInterface& iface : bus_.Interfaces()) {
    OnPlug(iface);
  }
  bus_.AddObserver(this);
}

KernelDeviceMirror::~KernelDeviceMirror() {
  bus_.RemoveObserver(this);
  std::deque<Request> left;
  {
    std::lock_guard lock(requests_mutex_);
    left.swap(requests_);
  }
  for (Request& request : left) {
    if (request.kind == Request::Kind::Read || request.kind == Request::Kind::Write) {
      Complete(request.client, -1, ENODEV);
    } else if (request.kind == Request::Kind::Open) {
      g_object_unref(request.client);
    }
  }
  for (auto& node : nodes_) {
    node->removed = true;
    Withdraw(*node);
  }
  for (auto& node : nodes_) {
    DropReaders(*node);
    CloseMaster(*node);
  }
  nodes_.clear();
  g_object_unref(testbed_);
}

std::shared_ptr<KernelDeviceMirror::Node> KernelDeviceMirror::FindNode(std::uint64_t instance) {
  for (auto& node : nodes_) {
    if (node->instance == instance && !node->removed) {
      return node;
    }
  }
  return nullptr;
}

void KernelDeviceMirror::DropReaders(Node& node) {
  for (auto& reader : node.readers) {
    g_object_unref(reader.first);
  }
  node.readers.clear();
  node.waiting = 0;
}

void KernelDeviceMirror::Withdraw(Node& node) {
  if (node.handler != nullptr) {
    // No new program reaches the node; those connected keep the handler alive with their
    // connection.
    GError* error = nullptr;
    umockdev_testbed_detach_ioctl(testbed_, node.devnode.c_str(), &error);
    g_clear_error(&error);
    g_object_unref(node.handler);
    node.handler = nullptr;
  }
  for (auto& reader : node.readers) {
    reader.second.clear();
  }
  node.waiting = 0;
  node.readable = false;
  if (!node.opened) {
    CloseMaster(node);
  }
}

void KernelDeviceMirror::CloseMaster(Node& node) {
  // umockdev keeps a removed node's pty master open for ever: one pty and one descriptor per plug,
  // until the machine's ptys run out. Only a node no program ever opened lets it go: closed once
  // a program had opened the node, even after every program let it go, an update under Wine's HID
  // bus failed at the controller's next plug (wine.bed_update).
  if (node.master >= 0) {
    ::close(node.master);
    node.master = -1;
  }
}

void KernelDeviceMirror::ReservePort(const std::string& id, unsigned port) {
  ports_[id] = port;
  reserved_.insert(id);
}

void KernelDeviceMirror::SetStrings(std::uint16_t vid, std::uint16_t pid, std::string serial,
                                    std::optional<std::string> product) {
  strings_[{vid, pid}] = Strings{std::move(serial), std::move(product)};
}

unsigned KernelDeviceMirror::PortOf(const std::string& id) {
  if (const auto known = ports_.find(id); known != ports_.end()) {
    return known->second;
  }
  unsigned port = 1;
  while (std::any_of(ports_.begin(), ports_.end(),
                     [port](const auto& entry) { return entry.second == port; })) {
    ++port;
  }
  ports_[id] = port;
  return port;
}

void KernelDeviceMirror::OnPlug(const sim::BusInterface& iface) {
  auto node = std::make_shared<Node>();
  node->mirror = this;
  node->id = iface.id;
  node->instance = iface.instance;
  node->vid = iface.vid;
  node->pid = iface.pid;
  // Every node gets a new number, so a handle opened before an unplug can never reach a device
  // plugged later (the paths differ, as the bus's instances do).
  const unsigned number = next_number_++;
  node->devnode = Format("/dev/hidraw%u", number);
  node->name = "Emulated " + iface.id;
  if (const auto named = strings_.find({iface.vid, iface.pid}); named != strings_.end()) {
    node->serial = named->second.serial;
    node->name = named->second.product.value_or(node->name);
  }

  // A USB device always sits above the HID interface, with the IDs of its USB device interface
  // where the model gives one, else with the HID interface's own.
  const std::uint16_t usbVid = iface.usb ? iface.usb->vid : iface.vid;
  const std::uint16_t usbPid = iface.usb ? iface.usb->pid : iface.pid;
  const std::string usbName = Format("1-%u", PortOf(iface.id));
  const std::string usbPath = Take(umockdev_testbed_add_device(
      testbed_, "usb", usbName.c_str(), nullptr,
      // attributes
      "idVendor", Format("%04x", usbVid).c_str(), "idProduct", Format("%04x", usbPid).c_str(),
      "bcdDevice", "0100", nullptr,
      // properties
      "DEVTYPE", "usb_device", "PRODUCT", Format("%x/%x/100", usbVid, usbPid).c_str(), nullptr));
  // A USB device without a string has no attribute for it, as the kernel shows one.
  if (!node->name.empty()) {
    umockdev_testbed_set_attribute(testbed_, usbPath.c_str(), "product", node->name.c_str());
  }
  if (!node->serial.empty()) {
    umockdev_testbed_set_attribute(testbed_, usbPath.c_str(), "serial", node->serial.c_str());
  }
  const std::string interfacePath = Take(umockdev_testbed_add_device(
      testbed_, "usb", (usbName + ":1.0").c_str(), usbPath.c_str(), "bInterfaceNumber", "00",
      nullptr, "DEVTYPE", "usb_interface", "INTERFACE", "3/0/0", nullptr));
  const std::string hidName =
      Format("0003:%04X:%04X.", iface.vid, iface.pid) + Format("%04X", number + 1);
  const std::string hidPath = Take(umockdev_testbed_add_device(
      testbed_, "hid", hidName.c_str(), interfacePath.c_str(), nullptr, "HID_ID",
      Format("0003:%08X:%08X", iface.vid, iface.pid).c_str(), "HID_NAME", node->name.c_str(),
      "HID_PHYS", ("usb-bed-" + iface.id + "/input0").c_str(), "HID_UNIQ", node->serial.c_str(),
      nullptr));
  // The descriptor the kernel reads from the device, as a binary attribute of the HID device.
  // Programs that list devices through sysfs (a browser's HID service) pass over a HID device
  // without one, so it stands before the hidraw node is announced.
  Bytes descriptor = Descriptor();  // umockdev takes the bytes as mutable
  umockdev_testbed_set_attribute_binary(testbed_, hidPath.c_str(), "report_descriptor",
                                        descriptor.data(), static_cast<gint>(descriptor.size()));
  const std::string rawName = node->devnode.substr(std::strlen("/dev/"));
  const std::string rawPath = hidPath + "/hidraw/" + rawName;
  node->sysPaths = {usbPath, interfacePath, hidPath, rawPath};

  // The handlers answer before anyone hears of the node: a program that opens it at once must
  // reach them.
  node->handler = umockdev_ioctl_base_new();
  const auto connect = [&node](const char* signal, GCallback callback) {
    g_signal_connect_data(node->handler, signal, callback, new NodeRef(node), ForgetNodeRef,
                          GConnectFlags{});
  };
  connect("handle-ioctl", G_CALLBACK(Node::OnIoctl));
  connect("handle-read", G_CALLBACK(Node::OnRead));
  connect("handle-write", G_CALLBACK(Node::OnWrite));
  connect("client-connected", G_CALLBACK(Node::OnOpen));
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_, node->devnode.c_str(), node->handler, &error)) {
    const std::string why = error->message;
    g_clear_error(&error);
    throw std::runtime_error("cannot serve " + node->devnode + ": " + why);
  }
  // Only a description gives the node a /dev file; adding it announces it.
  const std::string description = "P: " + rawPath.substr(std::strlen("/sys")) + "\nN: " + rawName +
                                  "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=" + node->devnode + "\n";
  if (!umockdev_testbed_add_from_string(testbed_, description.c_str(), &error)) {
    const std::string why = error->message;
    g_clear_error(&error);
    throw std::runtime_error("cannot add " + node->devnode + ": " + why);
  }
  node->master = umockdev_testbed_get_dev_fd(testbed_, node->devnode.c_str());
  nodes_.push_back(std::move(node));
}

void KernelDeviceMirror::OnUnplug(const sim::BusInterface& iface) {
  const std::shared_ptr<Node> node = FindNode(iface.instance);
  if (node == nullptr) {
    return;
  }
  node->removed = true;
  for (auto& reader : node->readers) {
    reader.second.clear();
  }
  node->waiting = 0;
  SignalReadable(*node);
  // The kernel announces the removal child first, then takes the devices away.
  for (auto path = node->sysPaths.rbegin(); path != node->sysPaths.rend(); ++path) {
    umockdev_testbed_uevent(testbed_, path->c_str(), "remove");
  }
  for (auto path = node->sysPaths.rbegin(); path != node->sysPaths.rend(); ++path) {
    umockdev_testbed_remove_device(testbed_, path->c_str());
  }
  Withdraw(*node);
  nodes_.erase(std::find(nodes_.begin(), nodes_.end(), node));
  // The port is free again once nothing of this id is plugged in there.
  if (!reserved_.contains(iface.id) &&
      std::none_of(nodes_.begin(), nodes_.end(),
                   [&](const std::shared_ptr<Node>& other) { return other->id == iface.id; })) {
    ports_.erase(iface.id);
  }
}

void KernelDeviceMirror::OnReport(const sim::BusInterface& iface,
                                  std::span<const std::uint8_t> report) {
  const std::shared_ptr<Node> node = FindNode(iface.instance);
  if (node == nullptr) {
    return;
  }
  // The model gives the report ID first; hidraw leaves it out for a device without numbered
  // reports.
  const std::size_t length = report.empty() ? 0 : report.size() - 1;
  if (length > kLongestReport) {
    if (!node->toldTooLong) {
      node->toldTooLong = true;
      std::fprintf(stderr,
                   "controller-bed: %s: input reports of more than %zu bytes are dropped, as the "
                   "kernel never takes them (this one: %zu)\n",
                   node->devnode.c_str(), kLongestReport, length);
    }
    return;
  }
  DropClosedReaders(*node);
  for (auto& reader : node->readers) {
    if (reader.second.size() < kReportsHeldPerReader) {
      reader.second.emplace_back(report.begin(), report.end());
      ++node->waiting;
    }
  }
  SignalReadable(*node);
}

void KernelDeviceMirror::SignalReadable(Node& node) {
  const bool want = node.waiting > 0 && !node.removed;
  if (want == node.readable) {
    return;
  }
  const int master = node.master;
  if (master < 0) {
    return;
  }
  if (want) {
    const char byte = 0;
    if (::write(master, &byte, 1) == 1) {
      node.readable = true;
    }
  } else {
    // Flushing the master's output empties what the node's side would read.
    ::tcflush(master, TCOFLUSH);
    node.readable = false;
  }
}

void KernelDeviceMirror::ServeRequests() {
  // Only those that wait now: programs that keep writing never hold the bed's loop here, away from
  // its signals and its control input (the wake-up for the later ones is still pending).
  std::deque<Request> waiting;
  {
    std::lock_guard lock(requests_mutex_);
    waiting.swap(requests_);
  }
  for (Request& request : waiting) {
    Node& node = *request.node;
    switch (request.kind) {
      case Request::Kind::Write:
        ServeWrite(request.node, request.client, std::move(request.report));
        break;
      case Request::Kind::Read:
        ServeRead(node, request.client);
        break;
      case Request::Kind::Open:
        if (node.removed || !node.readers.emplace(request.client, std::deque<Bytes>{}).second) {
          g_object_unref(request.client);
        }
        break;
    }
  }
  for (auto& node : nodes_) {
    DropClosedReaders(*node);
  }
}

void KernelDeviceMirror::DropClosedReaders(Node& node) {
  // umockdev tells of no close: a connection is known closed once its stream is.
  for (auto reader = node.readers.begin(); reader != node.readers.end();) {
    if (umockdev_ioctl_client_get_connected(reader->first)) {
      ++reader;
      continue;
    }
    node.waiting -= reader->second.size();
    g_object_unref(reader->first);
    reader = node.readers.erase(reader);
  }
  SignalReadable(node);
}

void KernelDeviceMirror::ServeRead(Node& node, ::_UMockdevIoctlClient* client) {
  if (node.removed) {
    Complete(client, -1, EIO);  // hidraw's answer once its device has gone
    return;
  }
  const auto reader = node.readers.find(client);
  if (reader == node.readers.end() || reader->second.empty()) {
    Complete(client, -1, EAGAIN);
    return;
  }
  const Bytes report = std::move(reader->second.front());
  reader->second.pop_front();
  --node.waiting;
  SignalReadable(node);
  // The model gives reports as a Windows read returns them, report ID first; hidraw leaves out
  // the ID of a device that does not number its reports.
  const std::size_t body = report.empty() ? 0 : report.size() - 1;
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  const std::size_t n = std::min<std::size_t>(body, arg->data_len);
  if (n > 0) {
    std::memcpy(arg->data, report.data() + 1, n);
  }
  Complete(client, static_cast<long>(n), 0);
  bus_.ReadCompleted(node.id, report);
}

void KernelDeviceMirror::ServeWrite(const std::shared_ptr<Node>& node,
                                    ::_UMockdevIoctlClient* client, Bytes report) {
  if (node->removed || bus_.FindInstance(node->instance) == nullptr) {
    Complete(client, -1, ENODEV);
    return;
  }
  const sim::ModelReply reply = bus_.Write(node->instance, report);
  const long written = static_cast<long>(report.size());
  switch (reply.write.kind) {
    case sim::WriteOutcome::Kind::Complete:
      Complete(client, written, 0);
      return;
    case sim::WriteOutcome::Kind::Fail:
      Complete(client, -1, EIO);
      return;
    case sim::WriteOutcome::Kind::Pending: {
      // hidraw's write returns once the device took the report.
      bus_.clock().After(reply.write.pendingMs, [target = node, client, written] {
        if (target->removed) {
          Complete(client, -1, ENODEV);
        } else {
          Complete(client, written, 0);
        }
      });
      return;
    }
  }
}

}  // namespace bed
