#include "platform/win/linux/overlapped_io.h"

#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/win/common/status_codes.h"
#include "platform/win/linux/errno_mapping.h"
#include "platform/win/linux/monotonic_clock.h"

namespace linux_win {

namespace {

using win_common::ErrorFromStatus;
using win_common::kStatusCancelled;
using win_common::kStatusDeviceNotConnected;
using win_common::kStatusPending;
using win_common::kStatusSuccess;
using win_common::StatusFromError;

// A hidraw node wakes poll() when a report arrives or the device goes; the slice only bounds the
// wait on nodes that never wake it (an emulated node), so a waiting transfer is retried at least
// this often.
constexpr int kPollSliceMs = 5;

}  // namespace

HidrawFile::HidrawFile(int fd, bool numberedReports, bool overlapped, EventSignals& events)
    : fd_(fd), numbered_reports_(numberedReports), overlapped_(overlapped), events_(events) {}

HidrawFile::~HidrawFile() {
  // Windows ends the transfers of a closed handle as cancelled; their records are told so.
  Cancel(nullptr);
  ::close(fd_);
}

TransferResult HidrawFile::Read(win::OVERLAPPED* ov, std::uint8_t* buffer, win::DWORD length) {
  // Room for the report ID in front of at least one byte of report.
  const win::DWORD least = numbered_reports_ ? 1 : 2;
  if (buffer == nullptr || length < least) {
    return {win::FALSE, win::ERROR_INVALID_USER_BUFFER, 0};
  }
  Pending pending;
  pending.ov = ov;
  pending.read = true;
  pending.buffer = buffer;
  pending.length = length;
  return Begin(std::move(pending));
}

TransferResult HidrawFile::Write(win::OVERLAPPED* ov, const std::uint8_t* bytes,
                                 win::DWORD length) {
  if (bytes == nullptr || length == 0) {
    return {win::FALSE, win::ERROR_INVALID_USER_BUFFER, 0};
  }
  Pending pending;
  pending.ov = ov;
  pending.read = false;
  // The report travels from a copy, so a caller that gives up on a pending write and refills its
  // buffer never sends a mixture.
  pending.bytes.assign(bytes, bytes + length);
  pending.length = length;
  return Begin(std::move(pending));
}

TransferResult HidrawFile::Begin(Pending pending) {
  win::OVERLAPPED local{};
  const bool waitHere = !overlapped_;
  if (pending.ov == nullptr) {
    if (overlapped_) {
      return {win::FALSE, win::ERROR_INVALID_PARAMETER, 0};
    }
    pending.ov = &local;
  }
  // One record is never in use by two transfers, and the handle carries one transfer of each
  // direction at a time.
  for (const Pending& other : pending_) {
    if (other.ov == pending.ov || other.read == pending.read) {
      return {win::FALSE, win::ERROR_INVALID_PARAMETER, 0};
    }
  }
  if (!Claim()) {
    return {win::FALSE, win::ERROR_SHARING_VIOLATION, 0};
  }
  win::OVERLAPPED* ov = pending.ov;
  ov->Internal = kStatusPending;
  ov->InternalHigh = 0;
  events_.Unsignal(ov->hEvent);

  const AttemptResult first = Try(pending);
  if (first.attempt == Attempt::Done) {
    Finish(ov, kStatusSuccess, first.count);
    return {win::TRUE, win::ERROR_SUCCESS, first.count};
  }
  if (first.attempt == Attempt::Failed) {
    ov->Internal = StatusFromError(first.error);
    return {win::FALSE, first.error, 0};
  }
  pending_.push_back(std::move(pending));
  if (!waitHere) {
    return {win::FALSE, win::ERROR_IO_PENDING, 0};
  }
  return Result(ov, true);
}

bool HidrawFile::Claim() {
  if (claimed_) {
    return true;
  }
  // The lock belongs to this open node and goes with it when the handle is closed (or the
  // program ends, however it ends).
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    return false;
  }
  // A node that takes no locks at all is used as it is: the lock guards against a mistake, and
  // such a node cannot be shared by mistake through it either.
  claimed_ = true;
  return true;
}

TransferResult HidrawFile::Result(win::OVERLAPPED* ov, bool wait) {
  if (ov == nullptr) {
    return {win::FALSE, win::ERROR_INVALID_PARAMETER, 0};
  }
  if (!HasPending(ov)) {
    return Outcome(*ov);
  }
  if (!wait) {
    if (!Advance(*IndexOf(ov))) {
      return {win::FALSE, win::ERROR_IO_INCOMPLETE, 0};
    }
    return Outcome(*ov);
  }
  while (!Step(ov, win::INFINITE)) {
  }
  return Outcome(*ov);
}

bool HidrawFile::Cancel(win::OVERLAPPED* ov) {
  bool any = false;
  for (std::size_t i = pending_.size(); i-- > 0;) {
    if (ov == nullptr || pending_[i].ov == ov) {
      win::OVERLAPPED* record = pending_[i].ov;
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
      Finish(record, kStatusCancelled, 0);
      any = true;
    }
  }
  return any;
}

bool HidrawFile::HasPending(const win::OVERLAPPED* ov) const {
  return IndexOf(ov).has_value();
}

std::vector<win::OVERLAPPED*> HidrawFile::PendingWithEvent(win::HANDLE event) const {
  std::vector<win::OVERLAPPED*> records;
  for (const Pending& pending : pending_) {
    if (pending.ov->hEvent == event) {
      records.push_back(pending.ov);
    }
  }
  return records;
}

bool HidrawFile::Step(win::OVERLAPPED* ov, win::DWORD ms) {
  std::optional<std::size_t> index = IndexOf(ov);
  if (!index) {
    return true;
  }
  if (Advance(*index)) {
    return true;
  }
  pollfd watch{fd_, static_cast<short>(pending_[*index].read ? POLLIN : POLLOUT), 0};
  const int slice =
      ms < static_cast<win::DWORD>(kPollSliceMs) ? static_cast<int>(ms) : kPollSliceMs;
  int ready = ::poll(&watch, 1, slice);
  if (ready < 0 && errno != EINTR) {
    watch.revents = POLLERR;
  }
  if (Advance(*index)) {
    return true;
  }
  if (ready > 0 && (watch.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0 && slice > 0) {
    // Ready by poll's account yet still refused (a write the device does not take yet): a short
    // pause keeps the retries from spinning.
    SleepMs(1);
    return false;
  }
  if ((watch.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
    // The node hung up and still has nothing to give: its device is gone.
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(*index));
    Finish(ov, kStatusDeviceNotConnected, 0);
    return true;
  }
  return false;
}

bool HidrawFile::Advance(std::size_t index) {
  const AttemptResult attempt = Try(pending_[index]);
  if (attempt.attempt == Attempt::WouldBlock) {
    return false;
  }
  win::OVERLAPPED* ov = pending_[index].ov;
  pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
  if (attempt.attempt == Attempt::Done) {
    Finish(ov, kStatusSuccess, attempt.count);
  } else {
    Finish(ov, StatusFromError(attempt.error), 0);
  }
  return true;
}

HidrawFile::AttemptResult HidrawFile::Try(const Pending& pending) {
  return pending.read ? TryRead(pending.buffer, pending.length)
                      : TryWrite(pending.bytes.data(), pending.length);
}

HidrawFile::AttemptResult HidrawFile::TryRead(std::uint8_t* buffer, win::DWORD length) {
  // Reports of a device without report IDs come without one; Windows puts the 0 in front.
  std::uint8_t* into = numbered_reports_ ? buffer : buffer + 1;
  const win::DWORD room = numbered_reports_ ? length : length - 1;
  for (;;) {
    const ssize_t n = ::read(fd_, into, room);
    if (n > 0) {
      if (!numbered_reports_) {
        buffer[0] = 0;
      }
      return {Attempt::Done, static_cast<win::DWORD>(n) + (numbered_reports_ ? 0u : 1u),
              win::ERROR_SUCCESS};
    }
    if (n == 0) {
      return {Attempt::Done, 0, win::ERROR_SUCCESS};
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return {Attempt::WouldBlock, 0, win::ERROR_SUCCESS};
    }
    return {Attempt::Failed, 0, ErrorFromErrno(errno, ErrnoContext::Transfer)};
  }
}

HidrawFile::AttemptResult HidrawFile::TryWrite(const std::uint8_t* bytes, win::DWORD length) {
  for (;;) {
    const ssize_t n = ::write(fd_, bytes, length);
    if (n >= 0) {
      return {Attempt::Done, static_cast<win::DWORD>(n), win::ERROR_SUCCESS};
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return {Attempt::WouldBlock, 0, win::ERROR_SUCCESS};
    }
    return {Attempt::Failed, 0, ErrorFromErrno(errno, ErrnoContext::Transfer)};
  }
}

void HidrawFile::Finish(win::OVERLAPPED* ov, win::ULONG_PTR status, win::DWORD count) {
  ov->Internal = status;
  ov->InternalHigh = count;
  events_.Signal(ov->hEvent);
}

std::optional<std::size_t> HidrawFile::IndexOf(const win::OVERLAPPED* ov) const {
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (pending_[i].ov == ov) {
      return i;
    }
  }
  return std::nullopt;
}

TransferResult HidrawFile::Outcome(const win::OVERLAPPED& ov) {
  if (ov.Internal == kStatusSuccess) {
    return {win::TRUE, win::ERROR_SUCCESS, static_cast<win::DWORD>(ov.InternalHigh)};
  }
  return {win::FALSE, ErrorFromStatus(ov.Internal), static_cast<win::DWORD>(ov.InternalHigh)};
}

}  // namespace linux_win
