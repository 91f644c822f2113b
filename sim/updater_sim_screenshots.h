// Screenshots of the window at every change of the set of visible controls, saved in order as
// 001.png, 002.png ... The window system does the grabbing; this decides when and names the files.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/widgets/application.h"

namespace sim {

class ScreenshotTaker : public ApplicationObserver {
 public:
  // save writes the form's client area as a PNG file at path; false when it could not.
  using Saver = std::function<bool(TForm& form, const std::string& path)>;
  ScreenshotTaker(std::string directory, Saver save);

  void OnRepaintMoment(TForm& form) override;

  const std::vector<std::string>& Saved() const { return saved_; }
  // The first file that could not be written, if any.
  const std::string& Failure() const { return failure_; }

 private:
  std::string directory_;
  Saver save_;
  std::vector<std::string> last_visible_;
  bool first_ = true;
  int taken_ = 0;
  std::vector<std::string> saved_;
  std::string failure_;
};

// The file name of the n-th screenshot (1-based): "001.png".
std::string ScreenshotName(int n);

}  // namespace sim
