// The person updater-cli stands in for: it waits for the controller in update mode (or, asked to,
// switches a controller plugged in normally), clicks Update a moment after the ready screen shows,
// follows the progress bar, and reads the result off the result screen, exactly as the window
// shows it. Ctrl-C during an update is a press of the window's close box; after the last packet
// it only hastens the judgement of the result. What it sees and does it tells through CliReport.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "app/visible_screen.h"
#include "platform/programs/cli/cli_report.h"
#include "platform/programs/cli/traffic_counter.h"
#include "platform/widgets/application.h"

class HeadlessWindowSystem;

namespace cli {

inline constexpr int kSucceeded = 0;
inline constexpr int kFailed = 1;
inline constexpr int kNoController = 3;

// The stable names of the outcomes (the result line's first word, the JSON result's "result").
inline constexpr const char* kSuccess = "success";
inline constexpr const char* kFailure = "failure";
inline constexpr const char* kNoControllerResult = "no-controller";

class ResultPause;

class CliUser : public ApplicationObserver {
 public:
  struct Settings {
    std::uint32_t waitMs = 60000;
    bool switchToUpdateMode = false;
    std::uint32_t clickDelayMs = 1000;
    // The run's total: the progress position a whole update ends at with the image carried.
    int totalSteps = 0;
  };

  CliUser(Settings settings, HeadlessWindowSystem& windows, const TrafficCounter& traffic,
          ResultPause* pause, const std::atomic<bool>& interrupted, CliReport& report);

  void OnRepaintMoment(TForm& form) override;
  void OnProgressSet(TProgressBar& bar, int position) override;
  // Called every tick of the program's own timer: time passes for the user too.
  void Tick();
  // The controller is there, but this user may not open its node: message says why and what
  // fixes it. The wait goes on (the fix may come); when it runs out, the run has failed.
  void AccessRefused(const std::string& devnode, const std::string& message);

  // Set once the program is over (the application is then told to terminate).
  std::optional<int> ExitStatus() const { return status_; }
  // kSuccess, kFailure or kNoControllerResult; empty while there is none.
  const std::string& Result() const { return result_; }
  // Why, in a person's words ("the controller runs its new firmware").
  const std::string& Reason() const { return reason_; }
  // The result as its line says it: "success: the controller runs its new firmware".
  std::string Outcome() const;
  // Update was clicked: packets may have gone to the controller.
  bool UpdateStarted() const { return update_clicked_; }

 private:
  void Act();
  void Finish(int status, const std::string& result, std::string reason);
  // Interrupted once the run was over and its result pending: reads the result at once.
  void JudgeAfterRun();
  std::string FailureReason() const;
  // Why the updated controller does not count as back, from what the result found of it.
  static std::string ReturnReason();

  Settings settings_;
  HeadlessWindowSystem& windows_;
  const TrafficCounter& traffic_;
  ResultPause* pause_;
  const std::atomic<bool>& interrupted_;
  CliReport& report_;
  std::uint32_t start_;
  std::optional<VisibleScreen> last_screen_;
  std::uint32_t ready_since_ = 0;
  std::uint32_t controller_since_ = 0;
  bool told_to_plug_ = false;
  bool told_normal_mode_ = false;
  bool told_restarting_ = false;
  bool mode_clicked_ = false;
  std::uint32_t mode_clicked_at_ = 0;
  bool update_clicked_ = false;
  bool interrupt_seen_ = false;
  int last_step_ = 0;
  std::string refused_node_;  // the node this user may not open, once one refused
  std::string result_;
  std::string reason_;
  std::optional<int> status_;
};

}  // namespace cli
