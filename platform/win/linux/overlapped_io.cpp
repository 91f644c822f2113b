#include "platform/win/linux/overlapped_io.h"

#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/linux/errno_mapping.h"

namespace linux_win {

namespace {

using win_common::Readiness;
using win_common::TransferAttempt;

// A hidraw node wakes poll() when a report arrives or the device goes; the slice only bounds the
// wait on nodes that never wake it (an emulated node), so a waiting transfer is retried at least
// this often.
constexpr int kPollSliceMs = 5;

}  // namespace

HidrawFile::~HidrawFile() {
  ::close(fd_);
}

bool HidrawFile::Claim() {
  if (claimed_) {
    return holders_->Alone();
  }
  // The lock belongs to this open node and goes with it when the handle is closed (or the
  // program ends, however it ends).
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    return false;
  }
  // A node that takes no locks at all is used as it is: the lock guards against a mistake, and
  // such a node cannot be shared by mistake through it either.
  claimed_ = true;
  holders_ = std::make_unique<HolderWatch>(fd_);
  return holders_->Alone();
}

TransferAttempt HidrawFile::Attempt(const win_common::TransferRequest& request) {
  return request.read ? TryRead(request.buffer, request.length)
                      : TryWrite(request.bytes, request.length);
}

Readiness HidrawFile::AwaitReadiness(bool read, win::DWORD ms) {
  pollfd watch{fd_, static_cast<short>(read ? POLLIN : POLLOUT), 0};
  const int slice =
      ms < static_cast<win::DWORD>(kPollSliceMs) ? static_cast<int>(ms) : kPollSliceMs;
  const int ready = ::poll(&watch, 1, slice);
  if (ready < 0 && errno != EINTR) {
    watch.revents = POLLERR;
  }
  if ((watch.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
    // The node hung up: its device is gone once it has nothing left to give.
    return Readiness::Gone;
  }
  return ready > 0 ? Readiness::Ready : Readiness::Unknown;
}

TransferAttempt HidrawFile::TryRead(std::uint8_t* buffer, win::DWORD length) {
  // Reports of a device without report IDs come without one; Windows puts the 0 in front.
  std::uint8_t* into = numbered_reports_ ? buffer : buffer + 1;
  const win::DWORD room = numbered_reports_ ? length : length - 1;
  for (;;) {
    const ssize_t n = ::read(fd_, into, room);
    if (n > 0) {
      // A holder that opened the node while this read waited may have written meanwhile: the
      // answer ends the exchange refused, so that the update does not go on to its start
      // command (and its result) as if it had been alone.
      if (holders_ && !holders_->Alone()) {
        return TransferAttempt::Failed(win::ERROR_SHARING_VIOLATION);
      }
      if (!numbered_reports_) {
        buffer[0] = 0;
      }
      return TransferAttempt::Done(static_cast<win::DWORD>(n) + (numbered_reports_ ? 0u : 1u));
    }
    if (n == 0) {
      return TransferAttempt::Done(0);
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return TransferAttempt::WouldBlock();
    }
    return TransferAttempt::Failed(ErrorFromErrno(errno, ErrnoContext::Transfer));
  }
}

TransferAttempt HidrawFile::TryWrite(const std::uint8_t* bytes, win::DWORD length) {
  for (;;) {
    const ssize_t n = ::write(fd_, bytes, length);
    if (n >= 0) {
      return TransferAttempt::Done(static_cast<win::DWORD>(n));
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return TransferAttempt::WouldBlock();
    }
    return TransferAttempt::Failed(ErrorFromErrno(errno, ErrnoContext::Transfer));
  }
}

}  // namespace linux_win
