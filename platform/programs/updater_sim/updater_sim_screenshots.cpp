/*
 * Saves a numbered picture of the main form when its look has changed since the last one.
 * OnRepaintMoment has Look reduce the visible controls to a list of Parts, compares that list with
 * the previous one, and calls the saver only on a difference. LearnControls keeps the control list
 * and its cast results between moments, so an unchanged form costs no new casts.
 */
#include "platform/programs/updater_sim/updater_sim_screenshots.h"

#include <algorithm>
#include <cstdio>

#include "platform/programs/updater_sim/updater_sim_screens.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"

namespace updater_sim {

namespace {

// FNV-1a, 64 bits: equal bytes give equal hashes, different pictures practically never do.
std::uint64_t Hash(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::size_t i = 0; i < size; ++i) {
    hash = (hash ^ bytes[i]) * 1099511628211ull;
  }
  return hash;
}

// The kind stays below 4 so that the drawing flags 4, 8, 16 and 32 can be or-ed in: a centred,
// transparent picture gives 1 + 4 + 16 = 21.
enum PartKind { kOther = 0, kPicture = 1, kButton = 2 };

}  // namespace

std::string ScreenshotName(int n, const std::string& screen) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", n);
  return std::string(number) + "-" + screen + ".png";
}

ScreenshotTaker::ScreenshotTaker(std::string directory, Saver save)
    : directory_(std::move(directory)), save_(std::move(save)) {}

void ScreenshotTaker::LearnControls(const TForm& form) {
  // The sizes are compared first because std::equal takes its length from controls_ and would read
  // past the end of a shorter list.
  if (&form == learnt_form_ && form.Controls().size() == controls_.size() &&
      std::equal(controls_.begin(), controls_.end(), form.Controls().begin())) {
    return;
  }
  learnt_form_ = &form;
  controls_.assign(form.Controls().begin(), form.Controls().end());
  images_.clear();
  buttons_.clear();
  for (const TControl* control : controls_) {
    images_.push_back(dynamic_cast<const TImage*>(control));
    buttons_.push_back(dynamic_cast<const TButton*>(control));
  }
}

void ScreenshotTaker::Look(const TForm& form, std::vector<Part>& look) {
  LearnControls(form);
  look.clear();
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    const TControl* control = controls_[i];
    if (!control->Visible()) {
      continue;
    }
    Part part;
    part.left = control->Left();
    part.top = control->Top();
    part.width = control->Width();
    part.height = control->Height();
    part.enabled = control->Enabled();
    if (const TImage* image = images_[i]) {
      part.kind = kPicture | (image->Center ? 4 : 0) | (image->Stretch ? 8 : 0) |
                  (image->Transparent ? 16 : 0) | (image->AutoSize ? 32 : 0);
      auto [at, added] = picture_hashes_.try_emplace(image->PictureName(), 0);
      // A named picture is hashed on first sight only. Pictures without a name share one map
      // entry, so their bytes are hashed again each time.
      if (added || image->PictureName().empty()) {
        const auto& data = image->PictureData();
        at->second = Hash(data.data(), data.size());
      }
      part.content = at->second;
    } else if (const TButton* button = buttons_[i]) {
      part.kind = kButton;
      const std::string& caption = button->Caption();
      part.content = Hash(reinterpret_cast<const std::uint8_t*>(caption.data()), caption.size());
    } else {
      part.kind = kOther;
    }
    look.push_back(part);
  }
}

void ScreenshotTaker::OnRepaintMoment(TForm& form) {
  if (Application == nullptr || &form != Application->MainForm()) {
    return;
  }
  Look(form, look_);
  // Without first_, a first look with no visible controls would equal the empty last_look_ and go
  // unsaved.
  if (!first_ && look_ == last_look_) {
    return;
  }
  first_ = false;
  // Done before saving, so a failed save is not tried again until the look changes; its number is
  // used up too.
  last_look_.swap(look_);
  std::string path = directory_;
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  path += ScreenshotName(++taken_, ScreenName(CurrentScreen()));
  if (save_(form, path)) {
    saved_.push_back(path);
  } else if (failure_.empty()) {
    failure_ = path;
  }
}

}  // namespace updater_sim
