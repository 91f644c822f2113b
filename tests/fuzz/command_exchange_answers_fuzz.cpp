// Feeds arbitrary input-report streams into the command exchange: the tool writes each request
// of a short conversation to an emulated bootloader, which answers from the fuzz input with any
// number of reports of any length and content, at any delay, or fails or delays the write, or
// goes away. Every exchange must end in a defined state, on the world's clock, within its limit.
//
// Input: one byte of how many exchanges (1 to 8), then for each exchange one byte choosing its
// command, and for each request written one answer group read by the device:
//   group byte   bits 0-2: how many reports (0 to 7); bits 3-4: the write completes (0, 1),
//                stays pending (2) or fails (3); bits 5-7: the pending time in 200 ms steps
//   per report   flags, delay (in 100 ms steps), length (0 to 80), then that many bytes
//     flags      bit 0: echo the request's checksum; bit 1: number it as the awaited answer;
//                bit 2: number it one off instead; bit 3: unplug the device instead of a report
// Input that runs out reads as zeros.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "device/device_handle.h"
#include "device/hid_locator.h"
#include "device/report_channel.h"
#include "platform/win/win_api.h"
#include "protocol/command_exchange.h"
#include "protocol/packets.h"
#include "sim/clock.h"
#include "sim/device_model.h"
#include "sim/test_driver.h"

namespace {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class FuzzedBootloader : public sim::DeviceModel {
 public:
  explicit FuzzedBootloader(FuzzInput& input) : input_(input) {}

  std::vector<sim::ModelAnswer> Hello(std::uint64_t, sim::ModelHost&) override {
    return {sim::ModelAnswer::Plug(0, "boot", BootloaderVid, BootloaderPid)};
  }

  sim::ModelReply Out(std::uint64_t, const std::string& id,
                      std::span<const std::uint8_t> request) override {
    sim::ModelReply reply;
    const std::uint8_t group = input_.Byte();
    switch ((group >> 3) & 3) {
      case 2:
        reply.write.kind = sim::WriteOutcome::Kind::Pending;
        reply.write.pendingMs = 1 + 200u * (group >> 5);
        break;
      case 3:
        reply.write.kind = sim::WriteOutcome::Kind::Fail;
        break;
      default:
        break;
    }
    const std::uint16_t checksum = request.size() >= static_cast<std::size_t>(ReportLength)
                                       ? PacketChecksum(request.data() + 1, ReportLength - 1)
                                       : 0;
    const std::uint32_t number =
        request.size() >= 9 ? GetU32(request.data() + ReportNumberOffset) + 1 : 0;
    for (int n = group & 7; n > 0; --n) {
      const std::uint8_t flags = input_.Byte();
      const std::uint32_t delay = 100u * input_.Byte();
      std::vector<std::uint8_t> report(input_.Byte() % 81);
      for (std::uint8_t& b : report) {
        b = input_.Byte();
      }
      if (flags & 8) {
        reply.answers.push_back(sim::ModelAnswer::Unplug(delay, id));
        continue;
      }
      if ((flags & 1) && report.size() >= 3) {
        report[1] = static_cast<std::uint8_t>(checksum);
        report[2] = static_cast<std::uint8_t>(checksum >> 8);
      }
      if ((flags & 6) && report.size() >= 9) {
        PutU32(report.data() + ReportNumberOffset, (flags & 4) ? number + 1 : number);
      }
      reply.answers.push_back(sim::ModelAnswer::In(delay, id, std::move(report)));
    }
    return reply;
  }

 private:
  FuzzInput& input_;
};

constexpr std::uint32_t Commands[] = {CmdSync,         CmdQueryVersion, CmdQueryDeviceId,
                                      CmdQueryConfig,  CmdSetFlashSize, CmdWriteApplication,
                                      CmdContinuation, CmdRewind,       CmdQueryChecksum};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  sim::TestDriver driver;
  ProtocolState = ProtocolStateRecord{};
  ReportBuffer.fill(0);
  ResponseBuffer.fill(0);
  PrepareReportChannel();
  driver.PlugModel(std::make_shared<FuzzedBootloader>(input));
  DeviceHandle = FindHidDevice(BootloaderVid, BootloaderPid);
  if (DeviceHandle == nullptr || DeviceHandle == win::INVALID_HANDLE_VALUE) {
    std::abort();  // the bootloader is plugged at the start: it must be found
  }

  const int exchanges = 1 + input.Byte() % 8;
  for (int i = 0; i < exchanges; ++i) {
    const std::uint32_t code = Commands[input.Byte() % std::size(Commands)];
    const std::int32_t numberBefore = ProtocolState.PacketNumber;
    const std::uint32_t startMs = driver.Elapsed();
    const bool ok = code == CmdSync ? SendSync() : SendCommand(code);
    const std::uint32_t tookMs = driver.Elapsed() - startMs;

    // The request's number, then one more for an answer that was read whole.
    const std::int32_t advanced = ProtocolState.PacketNumber - numberBefore;
    if (advanced != 1 && advanced != 2) {
      std::abort();
    }
    if (ok) {
      // Accepted only as the awaited answer to this very request.
      if (ProtocolState.LastError != 0 || advanced != 2 ||
          GetU32(&ResponseBuffer[ReportNumberOffset]) !=
              static_cast<std::uint32_t>(numberBefore + 1) ||
          GetU16(&ResponseBuffer[ResponseChecksumOffset]) != ProtocolState.SentChecksum) {
        std::abort();
      }
    } else if (ProtocolState.LastError != 0 && ProtocolState.LastError != ErrShortRead &&
               ProtocolState.LastError != ErrChecksumMismatch &&
               ProtocolState.LastError != ErrTimeout) {
      std::abort();
    }
    // A write waits at most 1000 ms, a receive its limit (that of the command in progress, which
    // a synchronisation does not change) and one poll more, a paused one taking 10 ms.
    const std::uint32_t limitMs = ExchangeLimitMs(ProtocolState.CurrentCommand);
    if (tookMs > 1000 + limitMs + 10) {
      std::abort();
    }
  }
  win::CloseHandle(DeviceHandle);
  DeviceHandle = nullptr;
  return 0;
}
