#include "update/programming_loop.h"

#include <cstdint>
#include <cstring>

#include "image/image_loading.h"
#include "platform/widgets/application.h"
#include "protocol/command_exchange.h"
#include "protocol/command_set.h"
#include "protocol/packets.h"
#include "update/window_parts.h"

namespace {

constexpr std::uint32_t OpeningChunkMax = 48;
constexpr std::uint32_t ContinuationChunkMax = 56;
constexpr int OpeningDataOffset = ReportPayloadOffset + 8;  // behind start address and length
// The bar keeps a little room above the last chunk for the step that ends the run.
constexpr int ProgressCap = 539;
// A chunk that keeps coming back damaged after this many rewinds will not get through.
constexpr int RewindsPerChunk = 8;
// Bootloaders from this version on report the running checksum in every data answer.
constexpr std::uint8_t ChecksumInAnswerVersion = 35;

// Continuation and rewind packets rewrite only their changed fields of the previous packet.
void PutPacketNumber() {
  PutU32(&ReportBuffer[ReportNumberOffset], static_cast<std::uint32_t>(ProtocolState.PacketNumber));
  ProtocolState.PacketNumber += 1;
}

bool IsDamagedAnswer(std::int32_t error) {
  return error == ErrShortRead || error == ErrChecksumMismatch;
}

// Sends the chunk's own bytes again under the rewind code; the device takes the chunk back.
bool SendRewind() {
  PutU32(&ReportBuffer[ReportCodeOffset], CmdRewind);
  PutPacketNumber();
  if (!SendPacket()) {
    return false;
  }
  return ReceiveResponse();
}

}  // namespace

bool ProgramImage() {
  const std::uint32_t start = ImageDescriptor.StartAddress;
  const std::uint32_t length = ImageDescriptor.Length;
  // Only a successful load leads here; a length beyond the buffer would send foreign memory.
  if (length > ImageCapacity) {
    return false;
  }

  const bool synced = SendSync();
  SetProgressPosition(16);
  if (!synced) {
    return false;
  }

  BeginPacket(ProtocolState.CurrentCommand);
  PutU32(&ReportBuffer[ReportPayloadOffset], start);
  PutU32(&ReportBuffer[ReportPayloadOffset + 4], length);
  std::uint32_t sent = length < OpeningChunkMax ? length : OpeningChunkMax;
  std::memcpy(&ReportBuffer[OpeningDataOffset], ImageBuffer, sent);

  const bool openingWritten = SendPacket();
  SetProgressPosition(17);
  if (!openingWritten) {
    return false;
  }
  // The first answer comes only after the device has erased its flash; it is never repeated.
  const bool openingAnswered = ReceiveResponse();
  SetProgressPosition(18);
  if (!openingAnswered) {
    return false;
  }

  std::uint32_t chunk = 0;
  int rewindsOfChunk = 0;
  while (sent < length) {
    const int next = ProgressPosition() + 1;
    SetProgressPosition(next > ProgressCap ? ProgressCap : next);

    // Built over the previous packet: bytes behind a short last chunk keep what was there.
    ReportBuffer[0] = 0;
    PutU32(&ReportBuffer[ReportCodeOffset], CmdContinuation);
    PutPacketNumber();
    const std::uint32_t rest = length - sent;
    chunk = rest < ContinuationChunkMax ? rest : ContinuationChunkMax;
    std::memcpy(&ReportBuffer[ReportPayloadOffset], ImageBuffer + sent, chunk);
    sent += chunk;

    if (!SendPacket()) {
      return false;
    }
    if (ReceiveResponse()) {
      rewindsOfChunk = 0;
      Application->ProcessMessages();
      continue;
    }
    if (!IsDamagedAnswer(ProtocolState.LastError)) {
      return false;
    }
    if (rewindsOfChunk == RewindsPerChunk) {
      return false;
    }
    if (!SendRewind()) {
      return false;
    }
    rewindsOfChunk += 1;
    sent -= chunk;
    SetProgressPosition(ProgressPosition() - 1);
  }

  std::uint16_t deviceChecksum = 0;
  if (ProtocolState.BootloaderVersion >= ChecksumInAnswerVersion) {
    deviceChecksum = GetU16(&ResponseBuffer[ReportPayloadOffset]);
  } else if (!QueryChecksum(start, length, deviceChecksum)) {
    return false;
  }
  return deviceChecksum == ExpectedDeviceChecksum;
}

int FinalProgressPosition(std::uint32_t length) {
  const std::uint32_t rest = length > OpeningChunkMax ? length - OpeningChunkMax : 0;
  const std::uint32_t continuations = (rest + ContinuationChunkMax - 1) / ContinuationChunkMax;
  const std::uint32_t last = 18 + continuations;
  return static_cast<int>(last > ProgressCap ? ProgressCap : last) + 1;
}
