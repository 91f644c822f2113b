/*
 * Holds the state of the controls and reports visible changes through Changed. The setters compare
 * first, so assigning the same value causes no report. A progress bar has a second path: each
 * assigned position also goes to the application's observers, moved or not.
 */
#include "platform/widgets/controls.h"

#include <algorithm>
#include <array>

#include "platform/widgets/application_hooks.h"
#include "platform/widgets/resources.h"

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

// TControl::ParentForm and TControl::Changed are defined with the form (forms.cpp): a control
// reaches the window system through the form it lies on.

void TControl::SetBounds(int left, int top, int width, int height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) {
    return;
  }
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  Changed();
}

void TControl::SetVisible(bool visible) {
  if (visible == visible_) {
    return;
  }
  visible_ = visible;
  Changed();
}

void TControl::SetEnabled(bool enabled) {
  if (enabled == enabled_) {
    return;
  }
  enabled_ = enabled;
  Changed();
}

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// PNG stores its numbers with the highest byte first: 00 00 01 2C gives 1 * 256 + 44 = 300.
std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

}  // namespace

// Every check comes before the first field is set, so a failed load leaves the earlier picture in
// place. The offsets follow from the PNG layout: 8 bytes of signature, 4 of chunk length and 4 of
// type put the width at 16 and the height at 20, which makes 24 bytes the least that will do.
void TImage::LoadPicture(const std::string& resourceName) {
  if (!HasEmbeddedResource(resourceName)) {
    throw Exception("Picture resource " + resourceName + " not found");
  }
  auto bytes = EmbeddedResource(resourceName);
  // The signature, then the IHDR chunk (length, type, width, height) must be there.
  if (bytes.size() < 24 || !std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin()) ||
      !std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR")) {
    throw Exception("Picture resource " + resourceName + " is not a PNG image");
  }
  std::uint32_t width = BigEndian32(bytes.data() + 16);
  std::uint32_t height = BigEndian32(bytes.data() + 20);
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
    throw Exception("Picture resource " + resourceName + " has an invalid size");
  }
  picture_name_ = resourceName;
  picture_.assign(bytes.begin(), bytes.end());
  picture_width_ = static_cast<int>(width);
  picture_height_ = static_cast<int>(height);
  ApplyAutoSize();
  Changed();
}

void TImage::ApplyAutoSize() {
  if (AutoSize && !picture_.empty()) {
    SetBounds(Left(), Top(), picture_width_, picture_height_);
  }
}

void TButton::SetCaption(std::string caption) {
  if (caption == caption_) {
    return;
  }
  caption_ = std::move(caption);
  Changed();
}

void TButton::Click() {
  // A handler may destroy the button; the copy keeps the callable alive until it returns.
  TNotifyEvent handler = OnClick;
  if (handler) {
    handler(this);
  }
}

// A narrower range pulls the position in with it: position 80 becomes 50 when Max drops to 50. The
// observers get no ProgressSet for that.
void TProgressBar::SetRange(int min, int max) {
  if (max < min) {
    throw Exception("Property value out of range: Max below Min");
  }
  if (min == min_ && max == max_) {
    return;
  }
  min_ = min;
  max_ = max;
  position_ = std::clamp(position_, min_, max_);
  Changed();
}

// With a range of 0 to 100, assigning 150 keeps 100 but reports 150. Assigning 150 again changes
// nothing on the bar and is still reported.
void TProgressBar::SetPosition(int position) {
  int kept = std::clamp(position, min_, max_);
  bool moved = kept != position_;
  position_ = kept;
  if (moved) {
    Changed();
  }
  if (ApplicationHooks* application = CurrentApplication()) {
    application->ProgressSet(*this, position);
  }
}
