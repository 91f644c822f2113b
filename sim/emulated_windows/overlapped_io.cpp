// The transfer engine's hooks in the emulated machine: attempts at reads (a queued input report)
// and writes (the device model's answer), ends scheduled on the clock, cancellation after a
// latency, and waits on the virtual clock.
#include "sim/emulated_windows/overlapped_io.h"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>

#include "platform/win/common/status_codes.h"
#include "sim/emulated_windows/emulated_system.h"

namespace sim {

using win_common::Readiness;
using win_common::TransferAttempt;
using win_common::TransferRequest;

void Deadlock(const char* what) {
  std::fprintf(stderr, "emulated system: %s would wait for ever (nothing can complete it)\n", what);
  std::abort();
}

win::DWORD EmulatedSystem::Admit(std::uintptr_t file, bool /*read*/) {
  // A transfer to a device that has gone fails at once; nothing reaches the bus.
  const File* open = FindFile(win_common::HandleOf(file));
  if (open == nullptr || bus_.FindInstance(open->instance) == nullptr) {
    return win::ERROR_DEVICE_NOT_CONNECTED;
  }
  return win::ERROR_SUCCESS;
}

TransferAttempt EmulatedSystem::Attempt(const TransferRequest& request) {
  File* file = FindFile(win_common::HandleOf(request.file));
  if (file == nullptr) {
    return TransferAttempt::Failed(win::ERROR_INVALID_HANDLE);
  }
  if (request.read) {
    // A report that arrived before the read waits for it; otherwise the read waits for a report.
    if (file->input.empty()) {
      return TransferAttempt::WouldBlock();
    }
    const std::vector<std::uint8_t> report = std::move(file->input.front());
    file->input.pop_front();
    return TransferAttempt::Done(Deliver(*file, request.buffer, request.length, report));
  }
  // The device model says whether the report was taken at once, later, or not at all. The write
  // runs the bus's observers, which may change the handle table: file is not used after it.
  const ModelReply reply = bus_.Write(file->instance, std::span(request.bytes, request.length));
  switch (reply.write.kind) {
    case WriteOutcome::Kind::Fail:
      return TransferAttempt::Failed(reply.write.error);
    case WriteOutcome::Kind::Complete:
      return TransferAttempt::Done(request.length);
    case WriteOutcome::Kind::Pending:
      break;
  }
  const std::uint64_t serial = request.serial;
  const win::DWORD length = request.length;
  completions_[serial] =
      clock_.After(reply.write.pendingMs, [this, serial, length, alive = std::weak_ptr(alive_)] {
        if (alive.expired()) {
          return;
        }
        completions_.erase(serial);  // this very event is running
        transfers_.Complete(serial, win_common::kStatusSuccess, length);
      });
  return TransferAttempt::Started();
}

Readiness EmulatedSystem::AwaitReadiness(const TransferRequest& request, win::DWORD ms,
                                         const char* what) {
  win::OVERLAPPED* ov = request.ov;
  std::optional<std::uint64_t> limit;
  if (ms != win::INFINITE) {
    limit = ms;
  }
  if (!clock_.AdvanceUntil([ov] { return ov->Internal != win_common::kStatusPending; }, limit) &&
      !limit) {
    Deadlock(what);
  }
  return Readiness::Unknown;
}

void EmulatedSystem::PolledWhileGoing() {
  // Each poll of a transfer still going costs a millisecond of virtual time, so that a spinning
  // wait comes to an end.
  if (clock_.IsVirtual()) {
    clock_.Advance(1);
  }
}

void EmulatedSystem::CancelRequested(std::uint64_t serial) {
  if (cancel_latency_ms_ == 0) {
    transfers_.CompleteCancel(serial);
    return;
  }
  // Cancellation is asynchronous: until it takes effect, the transfer can still complete.
  clock_.After(cancel_latency_ms_, [this, serial, alive = std::weak_ptr(alive_)] {
    if (!alive.expired()) {
      transfers_.CompleteCancel(serial);
    }
  });
}

void EmulatedSystem::Ended(std::uint64_t serial) {
  // A write that ended otherwise (cancelled, the handle closed, the device gone) has no
  // completion left to come.
  if (auto it = completions_.find(serial); it != completions_.end()) {
    clock_.Cancel(it->second);
    completions_.erase(it);
  }
}

}  // namespace sim
