// The emulated machine with the built-in controller, as the update tests drive it: the window
// started, what the tool wrote to the controller, and the bar positions a run should set.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/form1.h"
#include "platform/widgets/application.h"
#include "sim/controller_options.h"
#include "sim/little_endian.h"
#include "sim/test_driver.h"

namespace update_test {

constexpr std::uint32_t kEmbeddedImageLength = 21140;
constexpr std::uint32_t kWmClose = 0x0010;

// Parameterised cases print as their names.
template <class Case>
requires requires(const Case& c) {
  c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// One report the tool wrote, as the trace shows it.
struct OutReport {
  std::uint32_t time = 0;
  std::vector<std::uint8_t> bytes;

  std::uint32_t Code() const { return U32(1); }
  std::uint32_t Number() const { return U32(5); }
  std::uint32_t U32(int at) const { return sim::Le32(bytes, static_cast<std::size_t>(at)); }
  std::vector<std::uint8_t> Range(int from, int to) const {  // bytes from..to-1
    return {bytes.begin() + from, bytes.begin() + to};
  }
};

inline std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

inline std::vector<std::string> Fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string field; in >> field;) {
    fields.push_back(field);
  }
  return fields;
}

// Positions of a handshake that succeeds, from the run's first position on.
inline std::vector<int> HandshakePositions(bool olderBootloader) {
  std::vector<int> positions = {1, 2, 3, 4, 5, 6, 7, 8};
  if (olderBootloader) {
    positions.insert(positions.end(), {9, 10});
  }
  positions.insert(positions.end(), {11, 13, 14});
  return positions;
}

inline std::uint32_t ChunksAfterOpening(std::uint32_t length) {
  return length <= 48 ? 0 : (length - 48 + 55) / 56;
}

// Positions of a whole run that sends an image of this many bytes without rewinds.
inline std::vector<int> FullRunPositions(bool olderBootloader, std::uint32_t length) {
  std::vector<int> positions = HandshakePositions(olderBootloader);
  positions.insert(positions.end(), {15, 16, 17, 18});
  int position = 18;
  for (std::uint32_t i = 0; i < ChunksAfterOpening(length); ++i) {
    position = std::min(position + 1, 539);
    positions.push_back(position);
  }
  positions.push_back(position + 1);
  return positions;
}

// One test's world: the controller plugged, the window started and settled on its idle screen.
class UpdateWorld {
 public:
  explicit UpdateWorld(const sim::ControllerOptions& controller, bool plugController = true) {
    if (plugController) {
      driver.PlugController(controller);
    }
    driver.Start([] { Application->CreateForm(Form1); });
    driver.RunFor(1000);
  }

  // Clicks "Update"; the whole run happens inside the click.
  void ClickUpdate() {
    MarkRunStart();
    driver.Click("Button3");
  }
  // From here on reports and screens count as the run's.
  void MarkRunStart() {
    runStart_ = driver.Elapsed();
    tracedBefore_ = driver.TraceLines().size();
  }

  // Every report written to the controller since the click.
  std::vector<OutReport> ReportsOfRun(const std::string& id = "pad") const {
    return Reports(id, tracedBefore_);
  }
  std::vector<OutReport> Reports(const std::string& id = "pad", std::size_t fromLine = 0) const {
    std::vector<OutReport> reports;
    const auto& lines = driver.TraceLines();
    for (std::size_t i = fromLine; i < lines.size(); ++i) {
      const auto fields = Fields(lines[i]);
      if (fields.size() == 4 && fields[1] == "out" && fields[2] == id) {
        reports.push_back({static_cast<std::uint32_t>(std::stoul(fields[0])), FromHex(fields[3])});
      }
    }
    return reports;
  }
  static std::vector<std::uint32_t> Codes(const std::vector<OutReport>& reports) {
    std::vector<std::uint32_t> codes;
    for (const auto& report : reports) {
      codes.push_back(report.Code());
    }
    return codes;
  }
  static int CountCode(const std::vector<OutReport>& reports, std::uint32_t code) {
    return static_cast<int>(std::count_if(reports.begin(), reports.end(),
                                          [code](const OutReport& r) { return r.Code() == code; }));
  }

  // The `visible` trace lines since the click, with their times.
  struct Seen {
    std::uint32_t time;
    std::vector<std::string> names;
    bool Has(const std::string& name) const {
      return std::find(names.begin(), names.end(), name) != names.end();
    }
  };
  std::vector<Seen> VisibleSinceClick() const {
    std::vector<Seen> seen;
    const auto& lines = driver.TraceLines();
    for (std::size_t i = tracedBefore_; i < lines.size(); ++i) {
      auto fields = Fields(lines[i]);
      if (fields.size() >= 2 && fields[1] == "visible") {
        seen.push_back({static_cast<std::uint32_t>(std::stoul(fields[0])),
                        {fields.begin() + 2, fields.end()}});
      }
    }
    return seen;
  }

  // The first screen since the mark that showed this control, if any.
  std::optional<Seen> FirstSeenWith(const std::string& name) const {
    for (const auto& seen : VisibleSinceClick()) {
      if (seen.Has(name)) {
        return seen;
      }
    }
    return std::nullopt;
  }
  // The result screen, as the trace saw it; its time tells when Timer3 fired.
  std::optional<Seen> ResultScreen() const {
    for (const auto& seen : VisibleSinceClick()) {
      if (seen.Has("Image16") || seen.Has("Image17")) {
        return seen;
      }
    }
    return std::nullopt;
  }
  static bool IsSuccessScreen(const Seen& seen) {
    return seen.Has("Image11") && seen.Has("Image16") && !seen.Has("Image12") &&
           !seen.Has("Image17") && !seen.Has("ProgressBar1") && !seen.Has("Image15");
  }
  static bool IsFailureScreen(const Seen& seen) {
    return seen.Has("Image12") && seen.Has("Image17") && !seen.Has("Image11") &&
           !seen.Has("Image16") && !seen.Has("ProgressBar1") && !seen.Has("Image15");
  }

  bool Shows(const std::string& name) const {
    const auto visible = driver.Visible();
    return std::find(visible.begin(), visible.end(), name) != visible.end();
  }
  // Lets the result come (5000 ms after the run) and tells whether it was the success screen,
  // held for 4000 ms from then.
  void ExpectResult(bool success, std::uint32_t runEnd) {
    driver.RunFor(runEnd + 5100 - driver.Elapsed());
    const auto result = ResultScreen();
    ASSERT_TRUE(result.has_value()) << "no result screen";
    EXPECT_EQ(result->time, runEnd + 5000);
    EXPECT_TRUE(success ? IsSuccessScreen(*result) : IsFailureScreen(*result));
  }

  std::uint32_t RunStart() const { return runStart_; }

  sim::TestDriver driver;

 private:
  std::uint32_t runStart_ = 0;
  std::size_t tracedBefore_ = 0;
};

// Runs an action once, the first time the bar is set to a given position: the way a test lets
// something happen in the middle of a run, at the next message pump.
class AtProgress : public ApplicationObserver {
 public:
  AtProgress(int position, std::function<void()> action)
      : position_(position), action_(std::move(action)) {
    Application->AddObserver(this);
  }
  ~AtProgress() override {
    if (Application != nullptr) {
      Application->RemoveObserver(this);
    }
  }
  void OnProgressSet(TProgressBar& /*bar*/, int position) override {
    if (!done_ && position == position_) {
      done_ = true;
      action_();
    }
  }
  bool Done() const { return done_; }

 private:
  int position_;
  std::function<void()> action_;
  bool done_ = false;
};

// Intel HEX data record for these bytes at a 16-bit address, upper-case digits.
inline std::string DataRecord(std::uint16_t address, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> record = {static_cast<std::uint8_t>(data.size()),
                                      static_cast<std::uint8_t>(address >> 8),
                                      static_cast<std::uint8_t>(address & 0xFF), 0x00};
  record.insert(record.end(), data.begin(), data.end());
  std::uint8_t sum = 0;
  for (auto b : record) {
    sum = static_cast<std::uint8_t>(sum + b);
  }
  record.push_back(static_cast<std::uint8_t>(-sum));
  static const char* digits = "0123456789ABCDEF";
  std::string line = ":";
  for (auto b : record) {
    line += digits[b >> 4];
    line += digits[b & 0xF];
  }
  return line;
}

// The data bytes of a data record line.
inline std::vector<std::uint8_t> RecordData(const std::string& line) {
  const int count = static_cast<int>(std::stoul(line.substr(1, 2), nullptr, 16));
  return FromHex(line.substr(9, 2 * count));
}

}  // namespace update_test
