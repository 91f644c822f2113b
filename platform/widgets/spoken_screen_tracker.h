// When a window system tells a screen reader the form's words anew. Every window system that
// speaks keeps one per window: the words follow the visible pictures alone, and most repaint
// moments (a step of the bar, a line of the image read) change none of them, so the words are
// looked up again only when the visible pictures changed, and told only when they differ.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/widgets/spoken_words.h"

class TForm;
class TImage;

class SpokenScreenTracker {
 public:
  // The form's words when they differ from those this tracker last returned (the first call
  // returns them whatever they are); nullptr when they are the same.
  const SpokenScreen* Changed(const TForm& form);
  // The words last returned.
  const SpokenScreen& Spoken() const { return spoken_; }

 private:
  bool once_ = false;
  SpokenScreen spoken_;
  // The visible pictures (and the picture each showed) the words were last looked up for, and
  // those showing now, kept to spare an allocation at each repaint moment.
  std::vector<const TImage*> showing_;
  std::vector<std::pair<const TImage*, std::string>> spokenFor_;
};
