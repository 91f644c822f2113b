// The emulated bus as the kernel presents it: every interface on the bus becomes a USB device with
// one HID interface and its hidraw node in an umockdev test bed, announced and withdrawn with
// uevents as the bus plugs and unplugs it. A report written to a node reaches the bus (and so the
// device model); every input report the model answers with becomes readable on the node.
//
// umockdev answers the nodes' reads, writes and ioctls on a worker thread of its own. Reads and
// writes are handed to the bed's thread, which owns the bus, its clock and the models, so the world
// stays single-threaded; only the ioctls, which ask for what never changes (IDs, the descriptor),
// are answered on the worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/bus.h"

struct _UMockdevTestbed;
struct _UMockdevIoctlClient;

namespace bed {

using Bytes = std::vector<std::uint8_t>;

class KernelDeviceMirror : public sim::BusObserver {
 public:
  // Makes the test bed (which sets UMOCKDEV_DIR for this process and what it starts) and mirrors
  // what is on the bus now. wake is called, on the worker thread, whenever a request waits for
  // ServeRequests.
  KernelDeviceMirror(sim::Bus& bus, std::function<void()> wake);
  ~KernelDeviceMirror() override;
  KernelDeviceMirror(const KernelDeviceMirror&) = delete;
  KernelDeviceMirror& operator=(const KernelDeviceMirror&) = delete;

  // The USB port (the USB device's name "1-N") of everything the bus plugs in under this id, from
  // now on; an id without one gets the lowest free port when it plugs in, and gives it back when it
  // goes. A controller keeps its port across its restarts in the other mode, as a real one does
  // where it stays plugged in: a built-in controller by its reserved port, a device model whose
  // modes are two ids by taking the port the other mode has just given back.
  void ReservePort(const std::string& id, unsigned port);

  // What every device of this vendor and product ID plugged in from now on reports: its serial
  // number (none when empty) and its product name (none when empty; unset: "Emulated " and its
  // bus id).
  void SetStrings(std::uint16_t vid, std::uint16_t pid, std::string serial,
                  std::optional<std::string> product);

  // Answers the reads and writes the nodes received since the last call (the bed's thread).
  void ServeRequests();

  void OnPlug(const sim::BusInterface& iface) override;
  void OnUnplug(const sim::BusInterface& iface) override;
  void OnReport(const sim::BusInterface& iface, std::span<const std::uint8_t> report) override;

  // The report descriptor every node has: a vendor-defined page with 64-byte input and output
  // reports and no report IDs, as the bootloader's.
  static const Bytes& Descriptor();

  struct Node;
  struct Request;

 private:
  std::shared_ptr<Node> FindNode(std::uint64_t instance);
  unsigned PortOf(const std::string& id);
  // Frees what the node holds of the machine: its listening socket, and its pty if no program ever
  // opened it. A program still holding it keeps its own connection, answered "gone" by the
  // node's handlers.
  void Withdraw(Node& node);
  static void CloseMaster(Node& node);
  // Gives up the queues of the opens programs have closed.
  void DropClosedReaders(Node& node);
  // Gives up the node's input queues and the connections they hold.
  static void DropReaders(Node& node);
  void ServeRead(Node& node, ::_UMockdevIoctlClient* client);
  void ServeWrite(const std::shared_ptr<Node>& node, ::_UMockdevIoctlClient* client, Bytes report);
  // Keeps the node's pty readable exactly while a report waits: umockdev's nodes are ptys, and
  // poll() sees only the pty, never the reports the read handler holds.
  void SignalReadable(Node& node);

  ::_UMockdevTestbed* testbed_;
  sim::Bus& bus_;
  std::function<void()> wake_;
  unsigned next_number_ = 0;
  std::map<std::string, unsigned> ports_;  // bus id -> USB port
  std::set<std::string> reserved_;         // ids whose port stays theirs when they go
  struct Strings {
    std::string serial;
    std::optional<std::string> product;
  };
  std::map<std::pair<std::uint16_t, std::uint16_t>, Strings> strings_;  // by vendor, product ID
  // The nodes present. A node withdrawn lives on only while its handlers, a request or a pending
  // write still refer to it.
  std::vector<std::shared_ptr<Node>> nodes_;

  std::mutex requests_mutex_;
  std::deque<Request> requests_;
};

}  // namespace bed
