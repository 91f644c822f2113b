// The user updater-sim --auto plays: once per run it clicks "Update" a while after the ready
// screen shows (and first the hidden "mode" button when the controller starts in normal mode),
// then ends the program once an idle screen has followed the result screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/visible_screen.h"
#include "platform/widgets/application.h"
#include "sim/clock.h"

class TButton;
class TForm1;

namespace updater_sim {

class AutoUser : public ApplicationObserver {
 public:
  struct Settings {
    // Click the hidden "mode" button after the controller screen shows (the controller starts
    // in normal mode).
    bool switchToUpdateMode = false;
    std::uint32_t clickDelayMs = 1000;
    // World time from the start within which a result screen must come.
    std::uint64_t resultWithinMs = 120000;
  };

  // Exit statuses of an automatic run.
  static constexpr int kSucceeded = 0;
  static constexpr int kFailed = 1;
  static constexpr int kNoResult = 3;

  AutoUser(sim::Clock& clock, Settings settings);
  ~AutoUser() override;
  AutoUser(const AutoUser&) = delete;
  AutoUser& operator=(const AutoUser&) = delete;

  void OnRepaintMoment(TForm& form) override;

  // Set once the run is over (the application is then told to terminate).
  std::optional<int> ExitStatus() const { return exit_status_; }
  // "success", "failure", "no result" or, while running, "running".
  std::string Outcome() const;
  // The screens seen, in order, each once per change.
  const std::vector<std::string>& Screens() const { return screens_; }

 private:
  void ClickLater(TButton* TForm1::*button, bool onlyWhenClickable, bool& done);
  void Finish(int status);

  sim::Clock& clock_;
  Settings settings_;
  std::vector<sim::Clock::EventId> scheduled_;
  std::optional<VisibleScreen> screen_;  // the screen at the last repaint moment
  std::vector<std::string> screens_;
  bool mode_clicked_ = false;
  bool update_clicked_ = false;
  bool click_waiting_ = false;
  std::optional<VisibleScreen> result_;  // the result screen seen, if any
  std::optional<int> exit_status_;
};

}  // namespace updater_sim
