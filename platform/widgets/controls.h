// The controls a form carries. Changes that a person could see are reported to the window system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/widgets/classes.h"
#include "platform/widgets/strings.h"

class TForm;

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetBounds(int left, int top, int width, int height);

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  int TabOrder() const { return tab_order_; }
  void SetTabOrder(int order) { tab_order_ = order; }

  // The form this control sits on (its owner), or nullptr.
  TForm* ParentForm() const;

 protected:
  void Changed();

 private:
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  int tab_order_ = 0;
};

// A picture: the PNG bytes of a resource, drawn at the control's place.
class TImage : public TControl {
 public:
  using TControl::TControl;
  // Loads the named resource as this control's picture; throws Exception when it is missing.
  void LoadPicture(const std::string& resourceName);
  const std::string& PictureName() const { return picture_name_; }
  const std::vector<std::uint8_t>& PictureData() const { return picture_; }
  // The picture's size in pixels, from its PNG header (0 without a picture).
  int PictureWidth() const { return picture_width_; }
  int PictureHeight() const { return picture_height_; }
  // With AutoSize, the control takes the picture's size.
  void ApplyAutoSize();

  bool AutoSize = false;
  bool Center = false;
  bool Stretch = false;
  bool Transparent = false;

 private:
  std::string picture_name_;
  std::vector<std::uint8_t> picture_;
  int picture_width_ = 0, picture_height_ = 0;
};

class TButton : public TControl {
 public:
  using TControl::TControl;
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  TNotifyEvent OnClick;
  // Runs OnClick as a click on the button does.
  void Click();

 private:
  std::string caption_;
};

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TMemo : public TControl {
 public:
  using TControl::TControl;
  TStrings* Lines() { return &lines_; }
  TScrollStyle ScrollBars = TScrollStyle::ssNone;

 private:
  TStringList lines_;
};

class TProgressBar : public TControl {
 public:
  using TControl::TControl;
  int Min() const { return min_; }
  int Max() const { return max_; }
  void SetRange(int min, int max);
  void SetMin(int min) { SetRange(min, max_); }
  void SetMax(int max) { SetRange(min_, max); }
  // The position, kept within Min..Max as the native bar keeps it.
  int Position() const { return position_; }
  // Every assignment is reported to the application's observers, even of the same value, and
  // with the value assigned (before it is kept within the range).
  void SetPosition(int position);

 private:
  int min_ = 0, max_ = 100, position_ = 0;
};
