/*
 * Runs overlapped reads and writes from start to end. Read and Write fill a request for Begin,
 * which checks it, marks its record pending and lets the world try it once; what cannot end at
 * once joins pending_. From there Result and Step try it again through Advance, or the world ends
 * it by serial through Complete. Both ways meet in End. World calls may end or add transfers, so
 * positions in pending_ are looked up again by serial after them.
 */
#include "platform/win/common/overlapped_transfers.h"

#include <utility>

#include "platform/win/common/status_codes.h"

namespace win_common {

TransferResult OverlappedTransfers::Read(std::uintptr_t file, bool overlapped, win::OVERLAPPED* ov,
                                         std::uint8_t* buffer, win::DWORD length,
                                         const char* what) {
  TransferRequest request;
  request.file = file;
  request.ov = ov;
  request.read = true;
  request.buffer = buffer;
  request.length = length;
  return Begin(request, overlapped, what);
}

TransferResult OverlappedTransfers::Write(std::uintptr_t file, bool overlapped, win::OVERLAPPED* ov,
                                          const std::uint8_t* bytes, win::DWORD length,
                                          const char* what) {
  TransferRequest request;
  request.file = file;
  request.ov = ov;
  request.read = false;
  request.bytes = bytes;
  request.length = length;
  return Begin(request, overlapped, what);
}

TransferResult OverlappedTransfers::Begin(TransferRequest request, bool overlapped,
                                          const char* what) {
  if (request.ov == nullptr && overlapped) {
    return {win::FALSE, win::ERROR_INVALID_PARAMETER, 0};
  }
  // A record still owned by a transfer in flight would take two outcomes; Windows leaves that
  // undefined, the worlds here refuse it and leave the transfer in flight as it was.
  if (request.ov != nullptr && IndexOf(request.ov)) {
    ++overlapped_reuses_;
    return {win::FALSE, win::ERROR_INVALID_PARAMETER, 0};
  }
  // Room for the report ID in front of at least one byte of report, a byte to write: HID's class
  // driver refuses a buffer that cannot hold a report.
  const bool hasBuffer = request.read ? request.buffer != nullptr : request.bytes != nullptr;
  if (!hasBuffer || request.length < (request.read ? 2u : 1u)) {
    return {win::FALSE, win::ERROR_INVALID_USER_BUFFER, 0};
  }
  // A refusal here, like those above, leaves the record, its event and the serial counter as they
  // were.
  if (const win::DWORD refusal = world_.Admit(request.file, request.read);
      refusal != win::ERROR_SUCCESS) {
    return {win::FALSE, refusal, 0};
  }
  // A handle opened without FILE_FLAG_OVERLAPPED waits for the end, on a record of its own when
  // the caller gave none.
  win::OVERLAPPED local{};
  // Only a call that waits gets here without a record. Result returns once the transfer has ended,
  // so pending_ holds no pointer to local after Begin returns.
  if (request.ov == nullptr) {
    request.ov = &local;
  }
  win::OVERLAPPED* ov = request.ov;
  request.serial = next_serial_++;
  ov->Internal = kStatusPending;
  ov->InternalHigh = 0;
  // The I/O manager clears the record's event as the request starts.
  events_.Unsignal(ov->hEvent);

  const TransferAttempt first = world_.Attempt(request);
  if (first.kind == TransferAttempt::Kind::Done) {
    Finish(ov, kStatusSuccess, first.count);
    return {win::TRUE, win::ERROR_SUCCESS, first.count};
  }
  if (first.kind == TransferAttempt::Kind::Failed) {
    ov->Internal = StatusFromError(first.error);
    return {win::FALSE, first.error, 0};
  }
  Transfer transfer;
  transfer.request = request;
  transfer.started = first.kind == TransferAttempt::Kind::Started;
  if (!request.read && !transfer.started) {
    // A write tried again later travels from a copy, so a caller that gives up on it and refills
    // its buffer never sends a mixture.
    transfer.bytes.assign(request.bytes, request.bytes + request.length);
    // Points at the copy's heap storage, which stays where it is when the Transfer is moved into
    // or within pending_.
    transfer.request.bytes = transfer.bytes.data();
  }
  // From here the transfer can be found by serial; a Complete made during the first Attempt finds
  // nothing and has no effect.
  pending_.push_back(std::move(transfer));
  if (overlapped) {
    return {win::FALSE, win::ERROR_IO_PENDING, 0};
  }
  return Result(ov, true, what);
}

TransferResult OverlappedTransfers::Result(win::OVERLAPPED* ov, bool wait, const char* what) {
  if (ov == nullptr) {
    return {win::FALSE, win::ERROR_INVALID_PARAMETER, 0};
  }
  const std::optional<std::size_t> index = IndexOf(ov);
  // With no transfer in flight on the record, its stored status and count are the answer, so
  // asking again after the end gives the same result.
  if (!index) {
    return Outcome(*ov);
  }
  if (!wait) {
    if (!Advance(*index)) {
      world_.PolledWhileGoing();
      return {win::FALSE, win::ERROR_IO_INCOMPLETE, 0, true};
    }
    return Outcome(*ov);
  }
  // Step also gives true when the transfer ended by another path during the wait, so the loop
  // stops then too.
  while (!Step(ov, win::INFINITE, what)) {
  }
  return Outcome(*ov);
}

// Marks first and tells the world afterwards, since CancelRequested may end a transfer at once and
// shift pending_ under the loop. Transfers already marked are skipped, so a second call that finds
// nothing new gives false.
bool OverlappedTransfers::Cancel(std::uintptr_t file, const win::OVERLAPPED* ov) {
  std::vector<std::uint64_t> asked;
  for (Transfer& transfer : pending_) {
    if (transfer.request.file == file && (ov == nullptr || transfer.request.ov == ov) &&
        !transfer.cancelled) {
      transfer.cancelled = true;
      asked.push_back(transfer.request.serial);
    }
  }
  for (std::uint64_t serial : asked) {
    world_.CancelRequested(serial);
  }
  return !asked.empty();
}

void OverlappedTransfers::EndAll(std::uintptr_t file, win::ULONG_PTR status) {
  for (std::size_t i = 0; i < pending_.size();) {
    if (pending_[i].request.file == file) {
      // End erases position i and the next transfer slides into it, so i stays: matches at 0 and 1
      // both end at i = 0.
      End(i, status, 0);
    } else {
      ++i;
    }
  }
}

void OverlappedTransfers::Complete(std::uint64_t serial, win::ULONG_PTR status, win::DWORD count) {
  // Each transfer gets a new serial, so a late completion cannot hit a newer transfer that reuses
  // the same record.
  if (const std::optional<std::size_t> index = IndexOf(serial)) {
    End(*index, status, count);
  }
}

void OverlappedTransfers::CompleteCancel(std::uint64_t serial) {
  Complete(serial, kStatusCancelled, 0);
}

bool OverlappedTransfers::Step(win::OVERLAPPED* ov, win::DWORD ms, const char* what) {
  std::optional<std::size_t> index = IndexOf(ov);
  if (!index || Advance(*index)) {
    return true;
  }
  const TransferRequest request = pending_[*index].request;
  const Readiness readiness = world_.AwaitReadiness(request, ms, what);
  // Looked up by serial, not by ov: the record may carry a new transfer by now, and the caller
  // asked about the old one.
  index = IndexOf(request.serial);
  // Tried before Gone is looked at, so a report that can still be read is not lost to the
  // disconnect.
  if (!index || Advance(*index)) {
    return true;
  }
  if (readiness == Readiness::Gone) {
    // The device has gone and has nothing left to give.
    End(*index, kStatusDeviceNotConnected, 0);
    return true;
  }
  if (readiness == Readiness::Ready && ms > 0) {
    world_.RefusedWhenReady();
  }
  return false;
}

win::OVERLAPPED* OverlappedTransfers::PendingWithEvent(win::HANDLE event) const {
  for (const Transfer& transfer : pending_) {
    if (transfer.request.ov->hEvent == event) {
      return transfer.request.ov;
    }
  }
  return nullptr;
}

bool OverlappedTransfers::Going(std::uintptr_t file, bool read) const {
  for (const Transfer& transfer : pending_) {
    if (transfer.request.file == file && transfer.request.read == read) {
      return true;
    }
  }
  return false;
}

std::optional<std::size_t> OverlappedTransfers::IndexOf(const win::OVERLAPPED* ov) const {
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (pending_[i].request.ov == ov) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> OverlappedTransfers::IndexOf(std::uint64_t serial) const {
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (pending_[i].request.serial == serial) {
      return i;
    }
  }
  return std::nullopt;
}

// pending_ keeps starting order, so the first match is the oldest. Reads already asked to cancel
// match too and can still take a report.
std::optional<std::size_t> OverlappedTransfers::OldestRead(std::uintptr_t file) const {
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (pending_[i].request.file == file && pending_[i].request.read) {
      return i;
    }
  }
  return std::nullopt;
}

// Must run before End, which erases the cancelled mark. Advance calls it for writes as well as
// reads.
void OverlappedTransfers::NoteLateCompletion(std::size_t index) {
  if (pending_[index].cancelled) {
    ++late_completions_;
  }
}

bool OverlappedTransfers::Advance(std::size_t index) {
  if (pending_[index].started) {
    return false;
  }
  const std::uint64_t serial = pending_[index].request.serial;
  const TransferAttempt attempt = world_.Attempt(pending_[index].request);
  if (attempt.kind == TransferAttempt::Kind::WouldBlock ||
      attempt.kind == TransferAttempt::Kind::Started) {
    if (attempt.kind == TransferAttempt::Kind::Started) {
      if (const std::optional<std::size_t> again = IndexOf(serial)) {
        pending_[*again].started = true;
      }
    }
    return false;
  }
  const std::optional<std::size_t> again = IndexOf(serial);
  // The transfer was ended from within Attempt, so its outcome is already in the record and must
  // not be written twice.
  if (!again) {
    return true;
  }
  if (attempt.kind == TransferAttempt::Kind::Done) {
    NoteLateCompletion(*again);
    End(*again, kStatusSuccess, attempt.count);
  } else {
    End(*again, StatusFromError(attempt.error), 0);
  }
  return true;
}

// The transfer leaves pending_ before the event is signalled: whoever hears of it may start a new
// transfer on the same record, which Begin would refuse while the old one was listed. ov and
// serial are read first because the erase destroys them.
void OverlappedTransfers::End(std::size_t index, win::ULONG_PTR status, win::DWORD count) {
  win::OVERLAPPED* ov = pending_[index].request.ov;
  const std::uint64_t serial = pending_[index].request.serial;
  pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
  world_.Ended(serial);
  Finish(ov, status, count);
}

void OverlappedTransfers::Finish(win::OVERLAPPED* ov, win::ULONG_PTR status, win::DWORD count) {
  ov->Internal = status;
  ov->InternalHigh = count;
  events_.Signal(ov->hEvent);
}

TransferResult OverlappedTransfers::Outcome(const win::OVERLAPPED& ov) {
  // A count written by Finish began as a DWORD, so narrowing it back loses nothing.
  const auto count = static_cast<win::DWORD>(ov.InternalHigh);
  if (ov.Internal == kStatusSuccess) {
    return {win::TRUE, win::ERROR_SUCCESS, count};
  }
  return {win::FALSE, ErrorFromStatus(ov.Internal), count};
}

}  // namespace win_common
