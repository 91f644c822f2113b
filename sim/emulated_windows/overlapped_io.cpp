#include "sim/emulated_windows/overlapped_io.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/win/common/status_codes.h"

namespace sim {

using win_common::kStatusCancelled;
using win_common::kStatusPending;
using win_common::kStatusSuccess;

void Deadlock(const char* what) {
  std::fprintf(stderr, "emulated system: %s would wait for ever (nothing can complete it)\n", what);
  std::abort();
}

OverlappedTransfers::OverlappedTransfers(Clock& clock, win_common::EventSignals& events)
    : clock_(clock), events_(events) {}

OverlappedTransfers::~OverlappedTransfers() = default;

OverlappedTransfers::Iterator OverlappedTransfers::Find(std::uint64_t serial) {
  return std::find_if(pending_.begin(), pending_.end(),
                      [&](const Transfer& t) { return t.serial == serial; });
}

void OverlappedTransfers::Begin(win::OVERLAPPED* ov) {
  if (std::any_of(pending_.begin(), pending_.end(),
                  [ov](const Transfer& t) { return t.ov == ov; })) {
    ++overlapped_reuses_;
  }
  events_.Unsignal(ov->hEvent);
}

void OverlappedTransfers::EndAtOnce(win::OVERLAPPED* ov, win::ULONG_PTR status, win::DWORD count) {
  ov->Internal = status;
  ov->InternalHigh = count;
  events_.Signal(ov->hEvent);
}

void OverlappedTransfers::End(Iterator it, win::ULONG_PTR status, win::DWORD count) {
  if (it->completion) {
    clock_.Cancel(*it->completion);
  }
  win::OVERLAPPED* ov = it->ov;
  pending_.erase(it);
  EndAtOnce(ov, status, count);
}

void OverlappedTransfers::Pend(std::uintptr_t file, win::OVERLAPPED* ov, std::uint8_t* buffer,
                               win::DWORD length, std::optional<std::uint32_t> completeAfterMs) {
  ov->Internal = kStatusPending;
  ov->InternalHigh = 0;
  Transfer t;
  t.serial = next_serial_++;
  t.file = file;
  t.ov = ov;
  t.read = !completeAfterMs.has_value();
  t.buffer = buffer;
  t.length = length;
  if (completeAfterMs) {
    const std::uint64_t serial = t.serial;
    t.completion = clock_.After(*completeAfterMs, [this, serial, alive = std::weak_ptr(alive_)] {
      if (alive.expired()) {
        return;
      }
      auto it = Find(serial);
      if (it != pending_.end()) {
        it->completion.reset();  // this very event is running
        End(it, kStatusSuccess, it->length);
      }
    });
  }
  pending_.push_back(t);
}

TransferResult OverlappedTransfers::Result(win::OVERLAPPED* ov, bool wait, const char* what) {
  if (ov->Internal == kStatusPending) {
    if (!wait) {
      if (clock_.IsVirtual()) {
        clock_.Advance(1);
      }
      return {win::FALSE, win::ERROR_IO_INCOMPLETE, 0, true};
    }
    const bool known = std::any_of(pending_.begin(), pending_.end(),
                                   [&](const Transfer& t) { return t.ov == ov; });
    if (!known ||
        !clock_.AdvanceUntil([ov] { return ov->Internal != kStatusPending; }, std::nullopt)) {
      Deadlock(what);
    }
  }
  const auto count = static_cast<win::DWORD>(ov->InternalHigh);
  if (ov->Internal != kStatusSuccess) {
    return {win::FALSE, win_common::ErrorFromStatus(ov->Internal), count};
  }
  return {win::TRUE, win::ERROR_SUCCESS, count};
}

bool OverlappedTransfers::Cancel(std::uintptr_t file, const win::OVERLAPPED* ov) {
  std::vector<std::uint64_t> hit;
  for (Transfer& t : pending_) {
    if (t.file == file && (ov == nullptr || t.ov == ov) && !t.cancelled) {
      t.cancelled = true;
      hit.push_back(t.serial);
    }
  }
  for (std::uint64_t serial : hit) {
    if (cancel_latency_ms_ == 0) {
      End(Find(serial), kStatusCancelled, 0);
      continue;
    }
    // Cancellation is asynchronous: until it takes effect, the transfer can still complete.
    clock_.After(cancel_latency_ms_, [this, serial, alive = std::weak_ptr(alive_)] {
      if (alive.expired()) {
        return;
      }
      auto it = Find(serial);
      if (it != pending_.end()) {
        End(it, kStatusCancelled, 0);
      }
    });
  }
  return !hit.empty();
}

void OverlappedTransfers::EndAll(std::uintptr_t file, win::ULONG_PTR status) {
  for (std::size_t i = 0; i < pending_.size();) {
    if (pending_[i].file == file) {
      End(pending_.begin() + static_cast<std::ptrdiff_t>(i), status, 0);
    } else {
      ++i;
    }
  }
}

bool OverlappedTransfers::CompleteRead(
    std::uintptr_t file, FunctionRef<win::DWORD(std::uint8_t* buffer, win::DWORD length)> deliver) {
  auto t = std::find_if(pending_.begin(), pending_.end(),
                        [&](const Transfer& x) { return x.file == file && x.read; });
  if (t == pending_.end()) {
    return false;
  }
  if (t->cancelled) {
    ++late_completions_;
  }
  // Found again after the delivery: whoever hears of the read may start transfers meanwhile.
  const std::uint64_t serial = t->serial;
  const win::DWORD count = deliver(t->buffer, t->length);
  if (auto again = Find(serial); again != pending_.end()) {
    End(again, kStatusSuccess, count);
  }
  return true;
}

}  // namespace sim
