// What a device model is to the emulated bus: it is greeted once, told of every report the tool
// writes to one of its interfaces, and answers with plugs, unplugs and input reports, each taking
// effect a delay after the request's time. The external bridge speaks exactly this as text lines;
// in-process models may add what the text cannot carry (how a write completes, whether an
// interface can be opened).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/win/win_api.h"
#include "sim/report_bytes.h"

namespace sim {

struct UsbIdentity {
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;
};

struct ModelAnswer {
  enum class Kind { Plug, Unplug, In };
  Kind kind = Kind::In;
  std::uint32_t delayMs = 0;
  std::string id;
  // Plug: the HID interface's IDs and an optional USB device interface that opens onto the same id.
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;
  std::optional<UsbIdentity> usb;
  // Plug, in-process only: another process holds the device / its attributes cannot be read.
  bool openable = true;
  bool attributesReadable = true;
  // In: the input report exactly as the tool will read it.
  ReportBytes report;

  static ModelAnswer Plug(std::uint32_t delayMs, std::string id, std::uint16_t vid,
                          std::uint16_t pid, std::optional<UsbIdentity> usb = std::nullopt);
  static ModelAnswer Unplug(std::uint32_t delayMs, std::string id);
  static ModelAnswer In(std::uint32_t delayMs, std::string id, ReportBytes report);
};

// How the tool's write itself completes (in-process models only; the text protocol always
// completes writes at once).
struct WriteOutcome {
  enum class Kind { Complete, Pending, Fail };
  Kind kind = Kind::Complete;
  std::uint32_t pendingMs = 0;                // Pending: completes this much later
  win::DWORD error = win::ERROR_GEN_FAILURE;  // Fail: the last error WriteFile leaves
};

struct ModelReply {
  std::vector<ModelAnswer> answers;
  WriteOutcome write;
};

// What a model may ask of the bus between requests (a device that talks on its own).
class ModelHost {
 public:
  virtual ~ModelHost() = default;
  virtual std::uint64_t Now() const = 0;
  virtual bool Present(const std::string& id) const = 0;
  // Runs action delayMs from now, on the world's clock.
  virtual void After(std::uint32_t delayMs, std::function<void()> action) = 0;
  // Applies answers as if they answered a request made now.
  virtual void Apply(const std::vector<ModelAnswer>& answers) = 0;
};

class DeviceModel {
 public:
  virtual ~DeviceModel() = default;
  // Once, when the model joins the bus at world time t ("hello T").
  virtual std::vector<ModelAnswer> Hello(std::uint64_t t, ModelHost& host) = 0;
  // The tool wrote report to interface id at world time t ("out T ID HEX").
  virtual ModelReply Out(std::uint64_t t, const std::string& id,
                         std::span<const std::uint8_t> report) = 0;
  // Why the model can no longer answer (a broken external model); empty while it works.
  virtual std::string Failure() const { return {}; }
};

}  // namespace sim
