/*
 * Gathers and words the closing report of a run. BootloaderTraffic counts reports as the bus
 * passes them to OnOut, and CompareFlashWithImage walks the Intel HEX text record by record
 * against the flash bytes. SummaryText joins such results into lines, taking the traffic and flash
 * lines from TrafficLine and FlashLine.
 */
#include "platform/programs/updater_sim/updater_sim_summary.h"

#include <cstdio>
#include <sstream>

#include "sim/controller_wire_format.h"
#include "sim/hex.h"

namespace updater_sim {

namespace {

// Reads four bytes, lowest first: 78 56 34 12 gives 0x12345678. The caller must make sure that at
// + 3 is inside the span.
std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

}  // namespace

void BootloaderTraffic::OnOut(const sim::BusInterface& iface,
                              std::span<const std::uint8_t> report) {
  if (iface.vid != sim::kBootloaderVid || iface.pid != sim::kBootloaderPid) {
    return;
  }
  ++packets_;
  // Report ID first, then the command code.
  if (report.size() >= 5 && Le32(report, 1) == sim::kCmdRewind) {
    ++rewinds_;
  }
}

FlashComparison CompareFlashWithImage(const std::string& hexText,
                                      const std::vector<std::uint8_t>& flash) {
  FlashComparison result;
  std::istringstream lines(hexText);
  std::string line;
  std::uint32_t base = 0;
  bool any = false;
  while (std::getline(lines, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
      line.pop_back();
    }
    if (line.empty()) {
      continue;
    }
    if (line[0] != ':') {
      // Here and at the other early returns imageReadable stays false, so Matches() is false
      // whatever was counted before.
      return result;
    }
    auto bytes = sim::FromHex(std::string_view(line).substr(1));
    // A record is a count, two address bytes, a type, the data and a checksum: five bytes plus the
    // count, so 16 data bytes make 21.
    if (!bytes || bytes->size() < 5 || bytes->size() != 5u + (*bytes)[0]) {
      return result;
    }
    std::uint8_t sum = 0;
    for (std::uint8_t b : *bytes) {
      sum = static_cast<std::uint8_t>(sum + b);
    }
    // The checksum byte brings the sum of the record to 0 modulo 256: in 00 00 00 01 FF the sum is
    // 0x100, which wraps to 0.
    if (sum != 0) {
      return result;
    }
    const std::uint8_t count = (*bytes)[0];
    const std::uint32_t offset = (static_cast<std::uint32_t>((*bytes)[1]) << 8) | (*bytes)[2];
    const std::uint8_t type = (*bytes)[3];
    const std::uint8_t* data = bytes->data() + 4;
    if (type == 0x00) {
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t address = base + offset + i;
        if (!any || address < result.lowestAddress) {
          result.lowestAddress = address;
        }
        any = true;
        ++result.imageBytes;
        // The size test comes first and keeps the index inside the flash. An address that two
        // records give is counted twice.
        if (address >= flash.size() || flash[address] != data[i]) {
          if (result.differing == 0) {
            result.firstDifference = address;
          }
          ++result.differing;
        }
      }
    } else if (type == 0x01) {
      break;
    } else if (type == 0x02 && count == 2) {
      // A segment base counts in units of 16 bytes: data 10 00 gives 0x10000.
      base = ((static_cast<std::uint32_t>(data[0]) << 8) | data[1]) << 4;
    } else if (type == 0x04 && count == 2) {
      // These are the upper 16 bits of the address: data 00 01 gives 0x10000. The base holds until
      // another base record replaces it.
      base = ((static_cast<std::uint32_t>(data[0]) << 8) | data[1]) << 16;
    }
  }
  result.imageReadable = true;
  return result;
}

std::string TrafficLine(int packets, int rewinds) {
  char line[120];
  std::snprintf(line, sizeof line, "packets sent to the bootloader: %d, rewinds: %d\n", packets,
                rewinds);
  return line;
}

std::string FlashLine(const std::optional<FlashComparison>& flash) {
  char line[200];
  // The order matters: the optional must hold a value before it is read, and the counts mean
  // something only for a readable image.
  if (!flash) {
    return "flash: held by the external device model, not compared\n";
  }
  if (!flash->imageReadable) {
    return "flash: the embedded image could not be read, not compared\n";
  }
  if (flash->Matches()) {
    std::snprintf(line, sizeof line,
                  "flash: matches the image byte for byte (%llu bytes from 0x%06x)\n",
                  static_cast<unsigned long long>(flash->imageBytes), flash->lowestAddress);
  } else {
    std::snprintf(line, sizeof line,
                  "flash: DIFFERS from the image in %llu of %llu bytes (first at 0x%06x)\n",
                  static_cast<unsigned long long>(flash->differing),
                  static_cast<unsigned long long>(flash->imageBytes), flash->firstDifference);
  }
  return line;
}

std::string SummaryText(const RunSummary& summary) {
  char line[200];
  std::string text;
  std::snprintf(line, sizeof line, "outcome: %s (exit status %d)\n", summary.outcome.c_str(),
                summary.exitStatus);
  text += line;
  text += TrafficLine(summary.packets, summary.rewinds);
  text += FlashLine(summary.flash);
  std::snprintf(line, sizeof line, "time: %llu ms on the world's clock, %.3f s real\n",
                static_cast<unsigned long long>(summary.worldMs), summary.realSeconds);
  text += line;
  return text;
}

}  // namespace updater_sim
