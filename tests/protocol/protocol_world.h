// An emulated machine with the report channel prepared and the protocol state fresh, and a way to
// open the bootloader and read back what the tool wrote to it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device/device_handle.h"
#include "device/hid_locator.h"
#include "device/report_channel.h"
#include "protocol/packets.h"
#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/device_model.h"
#include "sim/emulated_windows/emulated_system.h"
#include "sim/hex.h"
#include "sim/test_driver.h"
#include "tests/device/recording_system.h"

using Bytes = std::vector<std::uint8_t>;

// A bootloader whose answers the test writes: each report the tool writes is handed to answer,
// which returns what the device does about it.
class ScriptedBootloader : public sim::DeviceModel {
 public:
  using Script = std::function<sim::ModelReply(const Bytes& request)>;
  explicit ScriptedBootloader(Script answer) : answer_(std::move(answer)) {}

  std::vector<sim::ModelAnswer> Hello(std::uint64_t, sim::ModelHost&) override {
    return {sim::ModelAnswer::Plug(0, "boot", BootloaderVid, BootloaderPid)};
  }
  sim::ModelReply Out(std::uint64_t, const std::string&,
                      std::span<const std::uint8_t> report) override {
    return answer_(Bytes(report.begin(), report.end()));
  }

 private:
  Script answer_;
};

// The answer a faithful bootloader gives to request: its checksum echoed, its number plus 1.
inline Bytes AnswerTo(const Bytes& request) {
  Bytes answer(ReportLength, 0);
  const std::uint16_t sum = PacketChecksum(request.data() + 1, ReportLength - 1);
  answer[1] = static_cast<std::uint8_t>(sum);
  answer[2] = static_cast<std::uint8_t>(sum >> 8);
  PutU32(&answer[5], GetU32(&request[5]) + 1);
  return answer;
}

class ProtocolWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    ProtocolState = ProtocolStateRecord{};
    ReportBuffer.fill(0);
    ResponseBuffer.fill(0);
    DeviceHandle = nullptr;
    PrepareReportChannel();
  }

  // Plugs the built-in controller in update mode and opens it as the tool does.
  void OpenController(const sim::ControllerOptions& options = {}) {
    driver_.PlugController(options, "pad");
    OpenBootloader();
  }
  void OpenScripted(ScriptedBootloader::Script script) {
    driver_.PlugModel(std::make_shared<ScriptedBootloader>(std::move(script)));
    OpenBootloader();
  }
  void OpenBootloader() {
    driver_.clock().RunDue();
    DeviceHandle = FindHidDevice(BootloaderVid, BootloaderPid);
    ASSERT_NE(DeviceHandle, nullptr);
    ASSERT_NE(DeviceHandle, win::INVALID_HANDLE_VALUE);
  }

  // The reports the tool wrote to interface id, and the reads that completed on it, in order.
  std::vector<Bytes> Traced(const std::string& kind, const std::string& id = "pad") const {
    std::vector<Bytes> out;
    for (const std::string& line : driver_.TraceLines()) {
      std::istringstream fields(line);
      std::string t, k, i, hex;
      fields >> t >> k >> i >> hex;
      if (k == kind && i == id) {
        out.push_back(sim::FromHex(hex).value_or(Bytes{}));
      }
    }
    return out;
  }
  std::vector<Bytes> Written(const std::string& id = "pad") const { return Traced("out", id); }
  std::vector<Bytes> Read(const std::string& id = "pad") const { return Traced("in", id); }

  // Milliseconds the world's clock moved while action ran.
  std::uint32_t TimeOf(const std::function<void()>& action) {
    const std::uint32_t before = driver_.Elapsed();
    action();
    return driver_.Elapsed() - before;
  }

  sim::TestDriver driver_;
  // Made after the world and gone before it.
  testing_support::RecordingSystem calls_{driver_.system()};
};
