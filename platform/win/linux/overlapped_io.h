// The Linux world's part of Windows' overlapped report I/O (the rest is the shared transfer
// engine, platform/win/common/overlapped_transfers.*): one attempt at a read or write on a
// non-blocking hidraw descriptor, the wait for the descriptor to become ready for it, and the
// claim on the node a handle takes before its first transfer. Nothing runs behind the caller's
// back: a transfer only moves when the window's thread asks about it.
#pragma once

#include <memory>

#include "platform/win/common/overlapped_transfers.h"
#include "platform/win/linux/node_holders.h"
#include "platform/win/win_api.h"

namespace linux_win {

class HidrawFile {
 public:
  // Takes ownership of fd (opened O_NONBLOCK).
  HidrawFile(int fd, bool numberedReports) : fd_(fd), numbered_reports_(numberedReports) {}
  ~HidrawFile();
  HidrawFile(const HidrawFile&) = delete;
  HidrawFile& operator=(const HidrawFile&) = delete;

  int Fd() const { return fd_; }

  // One program at a time talks to a device: the first transfer on this handle takes the node's
  // lock, and a handle of another program that holds it is refused (false), so that two updates
  // never mix their reports. A program that opens the node without ever taking the lock (a
  // browser, Wine's device host) refuses this handle's transfers too, whether it held the node
  // at the first transfer or opened it later (node_holders.h). Opening, identifying and closing
  // need no lock.
  bool Claim();
  // Tries the read or write now: done, failed (with the error errno becomes) or would block. A
  // read that finds its report after another holder opened the node fails as a refused claim.
  win_common::TransferAttempt Attempt(const win_common::TransferRequest& request);
  // Waits at most ms for the descriptor to become ready for a read or a write.
  win_common::Readiness AwaitReadiness(bool read, win::DWORD ms);

 private:
  win_common::TransferAttempt TryRead(std::uint8_t* buffer, win::DWORD length);
  win_common::TransferAttempt TryWrite(const std::uint8_t* bytes, win::DWORD length);

  int fd_;
  bool numbered_reports_;
  bool claimed_ = false;
  std::unique_ptr<HolderWatch> holders_;  // from the claim on
};

}  // namespace linux_win
