// How the built-in controller behaves: its identities, answers, latencies and injected faults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Selects the output reports a fault applies to: the occurrence-th report (1-based) written to the
// bootloader whose command code is code, or, without a code, the occurrence-th report of any kind.
struct PacketMatch {
  std::optional<std::uint32_t> code;
  int occurrence = 1;
  int repeat = 1;  // how many matching reports in a row, from occurrence on, get the fault
};

enum class FaultKind {
  DamagedAnswer,  // the answer's echoed checksum is wrong (the chunk was written)
  ShortAnswer,    // the answer is 64 bytes (the chunk was written)
  ForeignAnswer,  // an answer with a foreign packet number comes first, then the right one
  ForeignStream,  // only answers with foreign packet numbers, one per millisecond, for ever
  LateAnswer,     // the answer comes delayMs late
  MissingAnswer,  // no answer at all
  WriteFails,     // the write fails at once (ERROR_GEN_FAILURE)
  WritePending,   // the write stays pending delayMs before it completes (never with 0)
  UnplugAfter,    // the device goes away right after this report
};

struct Fault {
  FaultKind kind;
  PacketMatch match;
  std::uint32_t delayMs = 0;
};

struct ControllerOptions {
  bool startInBootloader = true;
  std::uint8_t bootloaderVersion = 35;
  std::uint32_t deviceId = 0x00004A21;
  std::uint32_t config0 = 0x00C0FFEE;
  std::uint32_t config1 = 0x00000F0F;
  std::uint32_t answerLatencyMs = 1;       // full-speed USB
  std::uint32_t eraseLatencyMs = 150;      // the answer to the first image packet
  bool comesBackAfterStart = true;         // false: after CmdStartApplication nothing reappears
  bool bootloaderStaysAfterStart = false;  // true: ignores CmdStartApplication
  std::vector<Fault> faults;
};

// What the built-in controller saw and holds.
struct ControllerStats {
  std::vector<std::uint8_t> flash;  // the application flash, byte 0 = address 0
  std::uint32_t imageStart = 0;
  std::uint32_t imageLength = 0;  // announced by the last CmdWriteApplication
  int packetsReceived = 0;        // reports written to the bootloader
  int rewinds = 0;
  int startApplicationCount = 0;
  int modeRequests = 0;
  std::uint32_t flashSizeTold = 0;  // payload of the last CmdSetFlashSize
  bool inBootloader = true;
};

}  // namespace sim
