// The person updater-cli stands in for: it waits for the controller in update mode (or, asked to,
// switches a controller plugged in normally), clicks Update a moment after the ready screen shows,
// follows the progress bar on the terminal, and reads the result off the result screen, exactly
// as the window shows it. Ctrl-C during an update is a press of the window's close box; after the
// last packet it only hastens the judgement of the result.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "app/visible_screen.h"
#include "platform/programs/cli/traffic_counter.h"
#include "platform/widgets/application.h"

class HeadlessWindowSystem;

namespace cli {

inline constexpr int kSucceeded = 0;
inline constexpr int kFailed = 1;
inline constexpr int kNoController = 3;

class CliUser : public ApplicationObserver {
 public:
  struct Settings {
    std::string program = "updater-cli";  // the name messages start with
    std::uint32_t waitMs = 60000;
    bool switchToUpdateMode = false;
    bool quiet = false;
    bool terminal = false;  // standard error is a terminal: the bar is drawn in place
    std::uint32_t clickDelayMs = 1000;
  };

  CliUser(Settings settings, HeadlessWindowSystem& windows, const TrafficCounter& traffic,
          const std::atomic<bool>& interrupted, std::FILE* out);

  void OnRepaintMoment(TForm& form) override;
  void OnProgressSet(TProgressBar& bar, int position) override;
  // Called every tick of the program's own timer: time passes for the user too.
  void Tick();

  // Set once the program is over (the application is then told to terminate).
  std::optional<int> ExitStatus() const { return status_; }
  // The closing line: the result, its reason and what went over the wire.
  std::string Summary() const;

 private:
  void Act();
  void Say(const std::string& text);
  void EndProgressLine();
  void Finish(int status, std::string outcome);
  // Interrupted once the run was over and its result pending: reads the result at once.
  void JudgeAfterRun();
  std::string FailureReason() const;

  Settings settings_;
  HeadlessWindowSystem& windows_;
  const TrafficCounter& traffic_;
  const std::atomic<bool>& interrupted_;
  std::FILE* out_;
  std::uint32_t start_;
  std::optional<VisibleScreen> last_screen_;
  std::uint32_t ready_since_ = 0;
  std::uint32_t controller_since_ = 0;
  bool told_to_plug_ = false;
  bool told_normal_mode_ = false;
  bool mode_clicked_ = false;
  bool update_clicked_ = false;
  bool interrupt_seen_ = false;
  bool progress_open_ = false;  // a bar drawn in place waits for its line to end
  int last_percent_ = -1;
  std::string outcome_;
  std::optional<int> status_;
};

}  // namespace cli
