// The built-in controller: a game controller in normal mode that switches to its bootloader on the
// update-mode request, and a faithful bootloader that keeps an application flash, answers every
// request with the request's packet number plus 1 and the echoed checksum, re-enumerates after
// CmdStartApplication, and misbehaves as its fault plan says.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "sim/controller_options.h"
#include "sim/controller_wire_format.h"
#include "sim/device_model.h"

namespace sim {

// Re-enumeration: the old interface goes this long after the request, the new one appears this
// long after the old one went.
constexpr std::uint32_t kDetachMs = 50;
constexpr std::uint32_t kReattachMs = 500;

// Flash beyond this is not kept (a bogus length must not make the model allocate gigabytes).
constexpr std::uint32_t kFlashLimit = 16u << 20;

class BuiltinController : public DeviceModel {
 public:
  BuiltinController(ControllerOptions options, std::string id);

  const ControllerStats& Stats() const { return stats_; }
  const ControllerOptions& Options() const { return options_; }

  std::vector<ModelAnswer> Hello(std::uint64_t t, ModelHost& host) override;
  ModelReply Out(std::uint64_t t, const std::string& id,
                 std::span<const std::uint8_t> report) override;

 private:
  enum class Mode { Normal, Bootloader, Switching, Gone };
  struct Chunk {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> before;  // what the flash held there
    std::vector<std::uint8_t> bytes;   // what was written
  };

  ModelReply NormalModeOut(std::span<const std::uint8_t> report);
  ModelReply BootloaderOut(std::span<const std::uint8_t> report);
  // Fills the payload of the answer to request, acting on the flash; false when the command is
  // answered with nothing at all.
  bool Execute(std::span<const std::uint8_t> request, std::span<std::uint8_t> answer);
  void WriteChunk(std::uint32_t address, std::span<const std::uint8_t> bytes);
  void Rewind();
  std::uint16_t FlashSum(std::uint32_t start, std::uint32_t length) const;
  void StartForeignStream(std::uint32_t delayMs);
  std::vector<ModelAnswer> ReenumerateAs(Mode next, std::uint16_t vid, std::uint16_t pid,
                                         bool comesBack);
  bool Matches(const Fault& fault, std::uint32_t code) const;

  ControllerOptions options_;
  std::string id_;
  ModelHost* host_ = nullptr;
  Mode mode_;
  ControllerStats stats_;

  // Fault numbering: reports written to the bootloader, in all and per command code.
  int reports_ = 0;
  std::map<std::uint32_t, int> reports_by_code_;

  // The image being written since the last CmdWriteApplication.
  std::uint32_t written_ = 0;
  std::uint16_t device_checksum_ = 0;
  // What a rewind takes back, while held; its buffers are kept from chunk to chunk, so that the
  // programming loop costs the model no allocation a packet.
  Chunk last_chunk_;
  bool chunk_held_ = false;
  std::uint32_t foreign_number_ = 0xF0000000u;
};

}  // namespace sim
