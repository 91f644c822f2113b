#include "platform/widgets/spoken_screen_tracker.h"

#include "platform/widgets/controls.h"
#include "platform/widgets/form_composition.h"

const SpokenScreen* SpokenScreenTracker::Changed(const TForm& form) {
  PicturesInDrawingOrder(form, showing_);
  bool same = once_ && showing_.size() == spokenFor_.size();
  for (std::size_t i = 0; same && i < showing_.size(); ++i) {
    same = showing_[i] == spokenFor_[i].first && showing_[i]->PictureName() == spokenFor_[i].second;
  }
  if (same) {
    return nullptr;
  }
  spokenFor_.clear();
  for (const TImage* image : showing_) {
    spokenFor_.emplace_back(image, image->PictureName());
  }
  once_ = true;
  // Nothing was told before the first words: a form that shows none has nothing to tell.
  SpokenScreen now = SpokenScreenOf(form);
  if (now == spoken_) {
    return nullptr;
  }
  spoken_ = std::move(now);
  return &spoken_;
}
