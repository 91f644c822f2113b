#include "protocol/command_exchange.h"

#include "device/device_handle.h"
#include "device/report_channel.h"
#include "protocol/packets.h"

namespace {

// The answer to the first image packet (request 3, after the synchronisation numbered 1) comes
// only after the flash erase; only that long wait yields the thread between polls.
constexpr std::int32_t FirstImageAnswerNumber = 4;

std::uint32_t AsField(std::int32_t number) {
  return static_cast<std::uint32_t>(number);
}

}  // namespace

bool SendPacket() {
  ProtocolState.LastError = 0;
  // Bytes 1-64: the report ID is not part of the packet.
  ProtocolState.SentChecksum = PacketChecksum(&ReportBuffer[1], ReportLength - 1);
  return WriteReport(DeviceHandle, ReportBuffer.data(), ReportLength);
}

bool ReceiveResponse() {
  ProtocolState.LastError = 0;
  ResponseBuffer.fill(0);
  win::ResetEvent(ReadEvent);
  ReadOverlapped.u.Position.Offset = 0;
  ReadOverlapped.u.Position.OffsetHigh = 0;

  const bool programming = ProtocolState.CurrentCommand == CmdWriteApplication;
  const win::DWORD limit = ExchangeLimitMs(ProtocolState.CurrentCommand);
  const bool pause = programming && ProtocolState.PacketNumber == FirstImageAnswerNumber;
  const win::DWORD start = win::GetTickCount();

  for (;;) {
    const ReadResult read =
        ReadReport(DeviceHandle, ResponseBuffer.data(), ReportLength, start, limit, pause);
    if (read.outcome == ReadOutcome::Failed) {
      return false;
    }
    if (read.outcome == ReadOutcome::TimedOut) {
      ProtocolState.LastError = ErrTimeout;
      return false;
    }
    if (read.count < static_cast<win::DWORD>(ReportLength)) {
      ProtocolState.LastError = ErrShortRead;
      ++ProtocolState.PacketNumber;
      return false;
    }
    if (GetU32(&ResponseBuffer[ReportNumberOffset]) == AsField(ProtocolState.PacketNumber)) {
      break;
    }
    // A report for another request (a late answer, or anything else the device sends) is passed
    // over; a device that sends nothing else still meets the deadline here. Unsigned difference,
    // so that a wrap of the tick count does not end the wait early.
    if (static_cast<win::DWORD>(win::GetTickCount() - start) > limit) {
      ProtocolState.LastError = ErrTimeout;
      return false;
    }
  }

  if (GetU16(&ResponseBuffer[ResponseChecksumOffset]) != ProtocolState.SentChecksum) {
    ProtocolState.LastError = ErrChecksumMismatch;
    ++ProtocolState.PacketNumber;
    return false;
  }
  ++ProtocolState.PacketNumber;
  return true;
}

bool SendSync() {
  BeginPacket(CmdSync);
  // The number again in the payload, so that the device can take it as the numbering to follow.
  PutU32(&ReportBuffer[ReportPayloadOffset], GetU32(&ReportBuffer[ReportNumberOffset]));
  if (!SendPacket()) {
    return false;
  }
  return ReceiveResponse();
}

bool SendCommand(std::uint32_t code) {
  ProtocolState.CurrentCommand = code;
  BeginPacket(code);
  return SendPacket() && ReceiveResponse();
}
