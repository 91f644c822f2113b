/*
 * Saves a picture of the main form at its first repaint moment, and afterwards when the list of
 * its visible controls differs from the last one.
 */
#include "sim/updater_sim_screenshots.h"

#include <cstdio>

#include "platform/widgets/forms.h"
#include "sim/trace.h"

namespace sim {

std::string ScreenshotName(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "%03d.png", n);
  return name;
}

ScreenshotTaker::ScreenshotTaker(std::string directory, Saver save)
    : directory_(std::move(directory)), save_(std::move(save)) {}

void ScreenshotTaker::OnRepaintMoment(TForm& form) {
  if (Application == nullptr || &form != Application->MainForm()) {
    return;
  }
  std::vector<std::string> visible = VisibleControls(form);
  if (!first_ && visible == last_visible_) {
    return;
  }
  first_ = false;
  last_visible_ = std::move(visible);
  std::string path = directory_;
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  // The number goes up even when the save fails, so the saved names may skip one; the first is
  // 001.png.
  path += ScreenshotName(++taken_);
  if (save_(form, path)) {
    saved_.push_back(path);
  } else if (failure_.empty()) {
    failure_ = path;
  }
}

}  // namespace sim
