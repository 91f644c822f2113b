// What the window would show, told on a terminal for a run without a window: each screen as it
// comes, the progress bar of an update drawn in place with the percentage of the run it stands
// for, and at the end one line with the result. Without a terminal, the screens and the result
// only, one plain line each.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "app/visible_screen.h"
#include "platform/widgets/application.h"

namespace updater_sim {

class TerminalDisplay : public ApplicationObserver {
 public:
  // now gives the world's clock in ms since the start; interactive draws the bar in place.
  // runEnd gives the bar position a run that ends well reaches, once the image is known (0 while
  // it is not: the bar's maximum stands for it then); nullptr: always the bar's maximum.
  TerminalDisplay(std::FILE* out, bool interactive, std::function<std::uint64_t()> now,
                  std::function<int()> runEnd = nullptr);

  void OnRepaintMoment(TForm& form) override;
  void OnProgressSet(TProgressBar& bar, int position) override;
  // Ends a bar still drawn in place, so that what follows starts on a line of its own.
  void Finish();
  // The last line of the run: its outcome ("success", "failure", "no result") and exit status.
  void Result(const std::string& outcome, int exitStatus);

  // The percentage of the run a bar position stands for, from min to the run's end.
  static int Percent(int position, int min, int end);

 private:
  void DrawBar();
  void ClearBar();

  std::FILE* out_;
  bool interactive_;
  std::function<std::uint64_t()> now_;
  std::function<int()> run_end_;
  std::optional<VisibleScreen> screen_;
  bool bar_drawn_ = false;
  int position_ = 0, min_ = 0, max_ = 100;
  int drawn_percent_ = -1;
  int drawn_length_ = 0;  // characters of the bar line drawn last
};

}  // namespace updater_sim
