/*
 * Prints a line for each change of screen and, when interactive, redraws one progress bar line in
 * place. OnRepaintMoment notices the change, and OnProgressSet records the bar's range and
 * position and redraws while the updating screen shows. Both go through DrawBar, which skips a
 * percentage already on the line; ClearBar must run before other output so that the text does not
 * land on the bar.
 */
#include "platform/programs/updater_sim/updater_sim_terminal.h"

#include <algorithm>

#include "app/form1.h"
#include "platform/programs/updater_sim/updater_sim_screens.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"

namespace updater_sim {

namespace {
constexpr int kBarCells = 40;
}  // namespace

TerminalDisplay::TerminalDisplay(std::FILE* out, bool interactive,
                                 std::function<std::uint64_t()> now, std::function<int()> runEnd)
    : out_(out), interactive_(interactive), now_(std::move(now)), run_end_(std::move(runEnd)) {}

// The divisor is at least 1, so an empty range does not divide by zero. Division drops the
// fraction: position 50 from 0 to 80 gives 62.
int TerminalDisplay::Percent(int position, int min, int end) {
  return std::clamp((position - min) * 100 / std::max(1, end - min), 0, 100);
}

void TerminalDisplay::OnRepaintMoment(TForm& form) {
  if (Form1 == nullptr || &form != Form1) {
    return;
  }
  const VisibleScreen screen = CurrentScreen();
  // screen_ starts empty and equals no screen, so the first one is printed too.
  if (screen_ == screen) {
    return;
  }
  screen_ = screen;
  ClearBar();
  std::fprintf(out_, "%8llu ms  %s screen\n", static_cast<unsigned long long>(now_()),
               ScreenName(screen).c_str());
  if (screen == VisibleScreen::Updating) {
    const TProgressBar& bar = *Form1->ProgressBar1;
    min_ = bar.Min();
    max_ = bar.Max();
    position_ = bar.Position();
    DrawBar();
  }
  std::fflush(out_);
}

void TerminalDisplay::OnProgressSet(TProgressBar& bar, int position) {
  min_ = bar.Min();
  max_ = bar.Max();
  position_ = std::clamp(position, min_, max_);
  if (screen_ == VisibleScreen::Updating) {
    DrawBar();
  }
}

void TerminalDisplay::DrawBar() {
  if (!interactive_) {
    return;
  }
  const int known = run_end_ ? run_end_() : 0;
  // An end at or below min_ counts as unknown, and one beyond the bar is cut to max_. With a range
  // of 0 to 100 and a known end of 80, position 40 shows as 50%.
  const int end = known > min_ ? std::min(known, max_) : max_;
  const int percent = Percent(position_, min_, end);
  if (bar_drawn_ && percent == drawn_percent_) {
    return;
  }
  // 62% fills 62 * 40 / 100 = 24 cells; the resize adds the remaining 16 as dots.
  std::string bar(static_cast<std::size_t>(percent * kBarCells / 100), '#');
  bar.resize(kBarCells, '.');
  // A carriage return and spaces over what is left of a longer line, rather than an erase
  // sequence: every terminal draws it in place, a console on Windows too.
  char line[128];
  // snprintf may return a negative value or the length it would have needed; the clamp keeps what
  // is really in the buffer.
  const int length =
      std::clamp(std::snprintf(line, sizeof line, "          [%s] %3d%%", bar.c_str(), percent), 0,
                 static_cast<int>(sizeof line) - 1);
  const int padding = std::max(0, drawn_length_ - length);
  std::fprintf(out_, "\r%s%*s", line, padding, "");
  std::fflush(out_);
  bar_drawn_ = true;
  drawn_percent_ = percent;
  drawn_length_ = length;
}

void TerminalDisplay::ClearBar() {
  if (interactive_ && bar_drawn_) {
    // Keep the bar's last state on its own line, then continue below it.
    std::fputc('\n', out_);
  }
  bar_drawn_ = false;
  // No percentage is -1, so the next bar is drawn even at 0%.
  drawn_percent_ = -1;
  drawn_length_ = 0;
}

void TerminalDisplay::Finish() {
  ClearBar();
  std::fflush(out_);
}

void TerminalDisplay::Result(const std::string& outcome, int exitStatus) {
  Finish();
  const char* what = outcome == "success"   ? "SUCCESS: the controller took the new firmware"
                     : outcome == "failure" ? "FAILURE: the update did not complete"
                                            : "NO RESULT: the window showed no result in time";
  std::fprintf(out_, "result: %s (exit status %d)\n", what, exitStatus);
  std::fflush(out_);
}

}  // namespace updater_sim
