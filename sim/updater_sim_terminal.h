// What the window would show, told on a terminal for a run without a window: each screen as it
// comes, and the progress bar of an update drawn in place. Without a terminal, the screens only,
// one plain line each.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/widgets/application.h"

namespace sim {

class TerminalDisplay : public ApplicationObserver {
 public:
  // now gives the world's clock in ms since the start; interactive draws the bar in place.
  TerminalDisplay(std::FILE* out, bool interactive, std::function<std::uint64_t()> now);

  void OnRepaintMoment(TForm& form) override;
  void OnProgressSet(TProgressBar& bar, int position) override;
  // Ends a bar still drawn in place, so that what follows starts on a line of its own.
  void Finish();

 private:
  void DrawBar();
  void ClearBar();

  std::FILE* out_;
  bool interactive_;
  std::function<std::uint64_t()> now_;
  std::string screen_;
  bool bar_drawn_ = false;
  int position_ = 0, min_ = 0, max_ = 100;
  int drawn_cells_ = -1;
  int drawn_position_ = -1;
  int drawn_length_ = 0;  // characters of the bar line drawn last
};

}  // namespace sim
