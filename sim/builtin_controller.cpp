/*
 * Simulates a USB controller that has a normal identity and a bootloader identity, with a flash
 * image behind the latter. Out hands each report to the handler of the current mode: in normal
 * mode a request with the right prefix starts a re-enumeration, in bootloader mode BootloaderOut
 * picks the faults that apply, lets Execute act on the flash and fill the answer, then drops,
 * alters or sends that answer. Hello has to run first, because it stores the host through which
 * mode changes and streamed reports are scheduled. Results for an observer gather in stats_.
 */
#include "sim/builtin_controller.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "sim/controller_wire_format.h"
#include "sim/little_endian.h"

namespace sim {

namespace {

// Bootloaders from this version on neither take a flash size nor compute a checksum on request.
constexpr std::uint8_t kModernVersion = 35;

// Adds up modulo 65536, as the tool's PacketChecksum does: 300 bytes of 0xFF make 76500, which is
// returned as 10964.
std::uint16_t Sum16(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (std::uint8_t b : bytes) {
    sum += b;
  }
  return static_cast<std::uint16_t>(sum);
}

}  // namespace

BuiltinController::BuiltinController(ControllerOptions options, std::string id)
    : options_(std::move(options)),
      id_(std::move(id)),
      mode_(options_.startInBootloader ? Mode::Bootloader : Mode::Normal) {
  stats_.inBootloader = options_.startInBootloader;
}

std::vector<ModelAnswer> BuiltinController::Hello(std::uint64_t, ModelHost& host) {
  host_ = &host;
  if (mode_ == Mode::Bootloader) {
    return {ModelAnswer::Plug(0, id_, kBootloaderVid, kBootloaderPid)};
  }
  return {ModelAnswer::Plug(0, id_, kPadVid, kPadPid, UsbIdentity{kPadVid, kPadPid})};
}

ModelReply BuiltinController::Out(std::uint64_t, const std::string& id,
                                  std::span<const std::uint8_t> report) {
  if (id != id_) {
    return {};
  }
  switch (mode_) {
    case Mode::Normal:
      return NormalModeOut(report);
    case Mode::Bootloader:
      return BootloaderOut(report);
    case Mode::Switching:
    case Mode::Gone:
      break;
  }
  // Between leaving one identity and showing the next, the device takes no reports.
  return {};
}

ModelReply BuiltinController::NormalModeOut(std::span<const std::uint8_t> report) {
  // The length is tested first so that memcmp never reads past a short report; bytes after the
  // prefix are ignored.
  if (report.size() < sizeof kModeRequestPrefix ||
      std::memcmp(report.data(), kModeRequestPrefix, sizeof kModeRequestPrefix) != 0) {
    return {};
  }
  ++stats_.modeRequests;
  ModelReply reply;
  reply.answers = ReenumerateAs(Mode::Bootloader, kBootloaderVid, kBootloaderPid, true);
  return reply;
}

// Enters Switching at once, so that reports are ignored from here on, and leaves the later mode
// change to a host callback. The caller must pass the returned unplug and plug on to the host.
// Without a return the device ends in Gone.
std::vector<ModelAnswer> BuiltinController::ReenumerateAs(Mode next, std::uint16_t vid,
                                                          std::uint16_t pid, bool comesBack) {
  mode_ = Mode::Switching;
  std::vector<ModelAnswer> answers = {ModelAnswer::Unplug(kDetachMs, id_)};
  if (!comesBack) {
    host_->After(kDetachMs, [this] { mode_ = Mode::Gone; });
    return answers;
  }
  std::optional<UsbIdentity> usb;
  // As in Hello, only the normal identity carries a UsbIdentity.
  if (next == Mode::Normal) {
    usb = UsbIdentity{vid, pid};
  }
  answers.push_back(ModelAnswer::Plug(kDetachMs + kReattachMs, id_, vid, pid, usb));
  // The mode changes as the new identity appears; the plug above was scheduled after this, so
  // the model is ready when the tool can first reach it.
  host_->After(kDetachMs + kReattachMs, [this, next] {
    mode_ = next;
    stats_.inBootloader = next == Mode::Bootloader;
  });
  return answers;
}

bool BuiltinController::Matches(const Fault& fault, std::uint32_t code) const {
  // The count already includes the current report. A fault with occurrence 3 and repeat 2 applies
  // while the count is 3 or 4, taken over all reports or, when the fault names a code, over
  // reports with that code.
  int index = reports_;
  if (fault.match.code) {
    if (*fault.match.code != code) {
      return false;
    }
    auto it = reports_by_code_.find(code);
    index = it == reports_by_code_.end() ? 0 : it->second;
  }
  return index >= fault.match.occurrence && index < fault.match.occurrence + fault.match.repeat;
}

ModelReply BuiltinController::BootloaderOut(std::span<const std::uint8_t> report) {
  // The device sees a whole 65-byte report; a shorter write leaves the rest zero.
  std::array<std::uint8_t, kReportSize> request{};
  std::copy_n(report.begin(), std::min(report.size(), kReportSize), request.begin());
  const std::uint32_t code = Le32(request, 1);
  const std::uint32_t number = Le32(request, 5);

  // Counting comes before matching, since Matches compares against these totals; a report whose
  // write then fails is counted too.
  ++reports_;
  ++reports_by_code_[code];
  ++stats_.packetsReceived;

  std::vector<const Fault*> faults;
  for (const Fault& f : options_.faults) {
    if (Matches(f, code)) {
      faults.push_back(&f);
    }
  }
  // When several matching faults share a kind, the first one listed in the options wins.
  auto has = [&](FaultKind kind) -> const Fault* {
    for (const Fault* f : faults) {
      if (f->kind == kind) {
        return f;
      }
    }
    return nullptr;
  };

  ModelReply reply;
  if (has(FaultKind::WriteFails) != nullptr) {
    // The report never reached the device.
    reply.write.kind = WriteOutcome::Kind::Fail;
    reply.write.error = win::ERROR_GEN_FAILURE;
    // Returning before Execute leaves flash and checksum untouched.
    return reply;
  }
  std::uint32_t delay =
      code == kCmdWriteApplication ? options_.eraseLatencyMs : options_.answerLatencyMs;
  // Delays add up: a latency of 2, a pending write of 10 and a late answer of 100 give an answer
  // after 112 ms. A pending fault with no delay is treated as an ordinary write.
  if (const Fault* f = has(FaultKind::WritePending); f != nullptr && f->delayMs > 0) {
    // The device gets the report when the transfer completes; it answers from then on.
    reply.write.kind = WriteOutcome::Kind::Pending;
    reply.write.pendingMs = f->delayMs;
    delay += f->delayMs;
  }
  if (const Fault* f = has(FaultKind::LateAnswer)) {
    delay += f->delayMs;
  }

  // Built in place: the answer holds its report itself, so answering allocates nothing.
  ReportBytes answer(kReportSize, 0);
  // Covers bytes 1 to 64 of the zero-padded request, the same range SendPacket sums, so the tool
  // can compare the echo with SentChecksum.
  PutLe16(answer, 1, Sum16(std::span(request).subspan(1, 64)));
  PutLe32(answer, 5, number + 1);
  // The command runs before the answer faults are applied, so a lost or damaged answer still
  // leaves its chunk in flash, where a rewind can undo it.
  const bool answers = Execute(request, answer);

  if (has(FaultKind::UnplugAfter)) {
    mode_ = Mode::Gone;
    reply.answers.push_back(ModelAnswer::Unplug(0, id_));
    return reply;
  }
  if (!answers || has(FaultKind::MissingAnswer)) {
    return reply;
  }
  if (has(FaultKind::ForeignStream)) {
    StartForeignStream(delay);
    return reply;
  }
  if (has(FaultKind::DamagedAnswer)) {
    // One more than the true echo, cut to 16 bits, so 0xFFFF becomes 0 and the two always differ.
    PutLe16(answer, 1, static_cast<std::uint16_t>(Le32(answer, 1) + 1));
  }
  if (has(FaultKind::ShortAnswer)) {
    // One byte less than the 65 that ReceiveResponse requires.
    answer.resize(64);
  }
  if (has(FaultKind::ForeignAnswer)) {
    // A stale answer, numbered as the answer to the request before, comes first.
    ReportBytes stale = answer;
    // Back to full length in case the answer was cut above, so that the stale report is judged by
    // its number. For request 3 it carries 2, while the real answer carries 4.
    stale.resize(kReportSize, 0);
    PutLe32(stale, 5, number - 1);
    reply.answers.push_back(ModelAnswer::In(delay, id_, std::move(stale)));
  }
  reply.answers.push_back(ModelAnswer::In(delay, id_, std::move(answer)));
  return reply;
}

// Writes results into the payload from byte 9 on; the caller has already filled in checksum and
// number. Returns whether the device answers at all.
bool BuiltinController::Execute(std::span<const std::uint8_t> request,
                                std::span<std::uint8_t> answer) {
  const std::uint32_t code = Le32(request, 1);
  const bool modern = options_.bootloaderVersion >= kModernVersion;
  switch (code) {
    case kCmdSync:
      return true;
    case kCmdQueryVersion:
      answer[9] = options_.bootloaderVersion;
      return true;
    case kCmdQueryDeviceId:
      PutLe32(answer, 9, options_.deviceId);
      return true;
    case kCmdQueryConfig:
      PutLe32(answer, 9, options_.config0);
      PutLe32(answer, 13, options_.config1);
      return true;
    case kCmdSetFlashSize:
      if (!modern) {
        stats_.flashSizeTold = Le32(request, 9);
      }
      return true;
    case kCmdWriteApplication: {
      stats_.imageStart = Le32(request, 9);
      stats_.imageLength = Le32(request, 13);
      // A new image starts its own count and checksum, and dropping the held chunk keeps a rewind
      // from restoring bytes of the image before.
      written_ = 0;
      device_checksum_ = 0;
      chunk_held_ = false;
      // The erase: the application area, from the image's start on, reads as erased flash.
      const std::uint64_t end = std::min<std::uint64_t>(
          static_cast<std::uint64_t>(stats_.imageStart) + stats_.imageLength, kFlashLimit);
      if (stats_.flash.size() < end) {
        stats_.flash.resize(static_cast<std::size_t>(end), 0xFF);
      }
      // Fills to the end of the vector, not just of the image, so the tail of a longer earlier
      // image disappears as well.
      if (stats_.imageStart < stats_.flash.size()) {
        std::fill(stats_.flash.begin() + stats_.imageStart, stats_.flash.end(), 0xFF);
      }
      // Start and length occupy bytes 9 to 16, which leaves 48 bytes of the report for data;
      // kOpeningChunk must not exceed that.
      const std::uint32_t n = std::min(stats_.imageLength, kOpeningChunk);
      WriteChunk(stats_.imageStart, std::span(request).subspan(17, n));
      PutLe16(answer, 9, device_checksum_);
      return true;
    }
    case kCmdContinuation: {
      // Cannot wrap after an opening packet, as each chunk is capped at what remains. Padding
      // behind the last image byte is not written, and a continuation after the end only repeats
      // the checksum.
      const std::uint32_t remaining = stats_.imageLength - written_;
      const std::uint32_t n = std::min(remaining, kContinuationChunk);
      if (n > 0) {
        WriteChunk(stats_.imageStart + written_, std::span(request).subspan(9, n));
      }
      PutLe16(answer, 9, device_checksum_);
      return true;
    }
    case kCmdRewind:
      Rewind();
      return true;
    case kCmdQueryChecksum:
      if (!modern) {
        PutLe16(answer, 9, FlashSum(Le32(request, 9), Le32(request, 13)));
      }
      return true;
    case kCmdStartApplication:
      ++stats_.startApplicationCount;
      if (!options_.bootloaderStaysAfterStart) {
        // Cleared here because the path on which the device stays away never sets it later.
        stats_.inBootloader = false;
        host_->Apply(ReenumerateAs(Mode::Normal, kPadVid, kPadPid, options_.comesBackAfterStart));
      }
      // The unplug and plug went straight to the host, and no report follows them.
      return false;
    default:
      // Commands it does not know are answered with the echo alone.
      return true;
  }
}

// Keeps the overwritten bytes so that Rewind can restore them; only the latest chunk is held.
// Bytes at or beyond kFlashLimit are not stored, but they still count in written_ and the
// checksum, which makes before shorter than bytes in that case.
void BuiltinController::WriteChunk(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  Chunk& chunk = last_chunk_;
  chunk.address = address;
  chunk.bytes.assign(bytes.begin(), bytes.end());
  chunk.before.clear();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint64_t at = static_cast<std::uint64_t>(address) + i;
    if (at >= kFlashLimit) {
      break;
    }
    if (stats_.flash.size() <= at) {
      stats_.flash.resize(static_cast<std::size_t>(at) + 1, 0xFF);
    }
    chunk.before.push_back(stats_.flash[static_cast<std::size_t>(at)]);
    stats_.flash[static_cast<std::size_t>(at)] = bytes[i];
  }
  written_ += static_cast<std::uint32_t>(bytes.size());
  device_checksum_ = static_cast<std::uint16_t>(device_checksum_ + Sum16(bytes));
  chunk_held_ = true;
}

// Steps back one chunk at most: a second rewind in a row is counted but changes nothing. With 104
// bytes written and a last chunk of 56, written_ returns to 48. The checksum subtraction wraps
// modulo 65536 and so exactly reverses the addition.
void BuiltinController::Rewind() {
  ++stats_.rewinds;
  if (!chunk_held_) {
    return;
  }
  const Chunk& chunk = last_chunk_;
  for (std::size_t i = 0; i < chunk.before.size(); ++i) {
    stats_.flash[chunk.address + i] = chunk.before[i];
  }
  written_ -= static_cast<std::uint32_t>(chunk.bytes.size());
  device_checksum_ = static_cast<std::uint16_t>(device_checksum_ - Sum16(chunk.bytes));
  chunk_held_ = false;
}

// Loops over stored bytes only and computes the rest. With 100 bytes stored, start 90 and length
// 20, it adds bytes 90 to 99, then 10 times 0xFF. A start beyond the stored bytes makes the whole
// range count as erased.
std::uint16_t BuiltinController::FlashSum(std::uint32_t start, std::uint32_t length) const {
  std::uint64_t sum = 0;
  const std::uint64_t end = static_cast<std::uint64_t>(start) + length;
  const std::uint64_t held = std::min<std::uint64_t>(end, stats_.flash.size());
  for (std::uint64_t a = start; a < held; ++a) {
    sum += stats_.flash[static_cast<std::size_t>(a)];
  }
  // Flash never written reads as erased.
  const std::uint64_t erased = end - std::max<std::uint64_t>(held, start);
  sum += erased * 0xFF;
  return static_cast<std::uint16_t>(sum);
}

// Sends a report that is blank but for its number, then schedules itself again 1 ms later, until
// the device leaves bootloader mode or is no longer present. Reports with a number the tool does
// not await keep ReceiveResponse reading until its deadline.
void BuiltinController::StartForeignStream(std::uint32_t delayMs) {
  // The callback holds a plain this, so the controller must outlive what it has scheduled.
  host_->After(delayMs, [this] {
    if (mode_ != Mode::Bootloader || !host_->Present(id_)) {
      return;
    }
    std::vector<std::uint8_t> report(kReportSize, 0);
    PutLe32(report, 5, foreign_number_++);
    host_->Apply({ModelAnswer::In(0, id_, std::move(report))});
    StartForeignStream(1);
  });
}

}  // namespace sim
