// The short account updater-sim prints at the end of an automatic run: its outcome, what went
// over the wire to the bootloader, and whether the emulated flash now holds the image.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/bus.h"

namespace updater_sim {

// Counts the reports the tool wrote to the bootloader, and the rewinds among them.
class BootloaderTraffic : public sim::BusObserver {
 public:
  void OnOut(const sim::BusInterface& iface, std::span<const std::uint8_t> report) override;
  int Packets() const { return packets_; }
  int Rewinds() const { return rewinds_; }

 private:
  int packets_ = 0;
  int rewinds_ = 0;
};

struct FlashComparison {
  bool imageReadable = false;  // the Intel HEX text could be read
  std::uint64_t imageBytes = 0;
  std::uint64_t differing = 0;  // image bytes the flash does not hold
  std::uint32_t firstDifference = 0;
  std::uint32_t lowestAddress = 0;
  bool Matches() const { return imageReadable && imageBytes > 0 && differing == 0; }
};

// Compares every data byte of an Intel HEX image with the flash (byte 0 = address 0; addresses
// beyond the flash count as differing).
FlashComparison CompareFlashWithImage(const std::string& hexText,
                                      const std::vector<std::uint8_t>& flash);

struct RunSummary {
  std::string outcome;  // "success", "failure", "no result"
  int exitStatus = 0;
  int packets = 0;
  int rewinds = 0;
  std::optional<FlashComparison> flash;  // none with an external device model
  std::uint64_t worldMs = 0;
  double realSeconds = 0;
};

std::string SummaryText(const RunSummary& summary);
// Its lines on the traffic to the bootloader and on the flash, for other programs that report the
// same (the controller bed).
std::string TrafficLine(int packets, int rewinds);
std::string FlashLine(const std::optional<FlashComparison>& flash);

}  // namespace updater_sim
