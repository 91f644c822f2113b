// Screenshots of the window at every change of what a person sees in it, saved in order and named
// after the screen they show: 001-ready.png, 002-updating.png ... A change of the visible controls
// that leaves the window looking the same (an animation whose frames are the same picture) is not
// a change. The window system does the grabbing; this decides when and names the files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/widgets/application.h"

class TButton;
class TControl;
class TImage;

namespace updater_sim {

class ScreenshotTaker : public ApplicationObserver {
 public:
  // save writes the form's client area as a PNG file at path; false when it could not.
  using Saver = std::function<bool(TForm& form, const std::string& path)>;
  ScreenshotTaker(std::string directory, Saver save);

  void OnRepaintMoment(TForm& form) override;

  const std::vector<std::string>& Saved() const { return saved_; }
  // The first file that could not be written, if any.
  const std::string& Failure() const { return failure_; }

  // What one visible control contributes to the window's look: its kind and drawing flags, its
  // place, and what it draws (a picture's bytes or a caption, as a hash) and whether it is enabled.
  struct Part {
    int kind = 0;
    int left = 0, top = 0, width = 0, height = 0;
    std::uint64_t content = 0;
    bool enabled = false;
    bool operator==(const Part&) const = default;
  };

 private:
  // Fills look with the form's visible controls, in creation order.
  void Look(const TForm& form, std::vector<Part>& look);
  // Finds out once what kind of control each of the form's controls is; again only when the
  // form's controls are others.
  void LearnControls(const TForm& form);

  std::string directory_;
  Saver save_;
  std::vector<Part> last_look_;
  std::vector<Part> look_;  // the look at this moment, kept to spare an allocation a moment
  // The controls the kinds were learnt for, and what each is: a picture, a button or other.
  const TForm* learnt_form_ = nullptr;
  std::vector<const TControl*> controls_;
  std::vector<const TImage*> images_;    // per control: itself if a picture, else nullptr
  std::vector<const TButton*> buttons_;  // per control: itself if a button, else nullptr
  bool first_ = true;
  int taken_ = 0;
  std::vector<std::string> saved_;
  std::string failure_;
  // A named picture resource's bytes never change: each is hashed once.
  std::unordered_map<std::string, std::uint64_t> picture_hashes_;
};

// The file name of the n-th screenshot (1-based), showing the named screen: "004-updating.png".
std::string ScreenshotName(int n, const std::string& screen);

}  // namespace updater_sim
