// The window-system rules (window_system_rules.h) against the headless window system: what it
// shows is what it drew at the form's last show or repaint moment (HeadlessWindowSystem::ScreenOf),
// its pictures in the widget layer's composition order.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/headless/headless_window_system.h"
#include "platform/widgets/window_system.h"
#include "tests/widgets/virtual_clock_system.h"
#include "tests/widgets/window_system_rules.h"

namespace window_rules {
// A rule's name where GoogleTest names a parameter.
void PrintTo(const Rule& rule, std::ostream* out) {
  *out << rule.name;
}
}  // namespace window_rules

namespace {

// How a native control looks where it lies over the pictures: the button face of the window's
// description (clBtnFace), never one of the rules' pictures.
constexpr std::uint32_t kNativeFace = 0xF0F0F0;

// Answers the rules' questions from the screen that the headless window system recorded for a
// form. A pixel is worked out on demand by searching from the top layer down: native controls,
// then pictures, then the form's colour.
class HeadlessScreenReader : public window_rules::Screen {
 public:
  explicit HeadlessScreenReader(HeadlessWindowSystem& windows) : windows_(windows) {}

  std::string Name() const override { return "headless"; }

  std::uint32_t ColourAt(TForm& form, int x, int y) override {
    const HeadlessScreen* screen = windows_.ScreenOf(form);
    if (screen == nullptr) {
      // No screen is recorded for this form. The set top byte keeps the value apart from the
      // native face and from any converted form colour, which use only the lower 24 bits.
      return 0xFF000000;
    }
    // Native controls lie over all pictures, so they are searched first; hidden ones let the point
    // fall through.
    for (const auto& [control, native] : screen->natives) {
      if (native.visible && Inside(x, y, native.left, native.top, native.width, native.height)) {
        return kNativeFace;
      }
    }
    // Pictures are stored in drawing order, so the search runs backwards and the first hit is the
    // topmost one.
    for (auto it = screen->pictures.rbegin(); it != screen->pictures.rend(); ++it) {
      const TImage& image = **it;
      if (Inside(x, y, image.Left(), image.Top(), image.Width(), image.Height())) {
        return window_rules::PictureColour(image.PictureName());
      }
    }
    // The form's colour has red in the low byte while the rules compare with red on top, so the
    // outer bytes swap: 0x00F0FBFF becomes 0xFFFBF0.
    const std::uint32_t bgr = form.Color();
    return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
  }

  // This and the next three read the recorded state and not the control itself, so a change shows
  // only once the window system has taken it over.
  bool Shows(TControl& control) override { return NativeOf(control).visible; }
  bool Enabled(TControl& control) override { return NativeOf(control).enabled; }
  std::string Caption(TButton& button) override { return NativeOf(button).caption; }
  int Position(TProgressBar& bar) override { return NativeOf(bar).position; }
  // Fixed answers for speech, which does not exist here. The rules that depend on it are skipped
  // through Lacks.
  std::string AccessibleName(TForm& /*form*/) override { return {}; }
  int Announcements(TForm& /*form*/) override { return 0; }

  // A non-empty result is the reason for skipping the rule, an empty one means it can run. The
  // names must match Rule::name exactly, hyphens included.
  std::string Lacks(const std::string& rule) const override {
    if (rule == "accessible-text" || rule == "announced-change") {
      return "nothing speaks: there is no accessibility bridge to hand words to";
    }
    return {};
  }

 private:
  static bool Inside(int x, int y, int left, int top, int width, int height) {
    // Right and bottom edges are exclusive: left 10 and width 5 cover 10 to 14, and a width of 0
    // covers nothing.
    return x >= left && y >= top && x < left + width && y < top + height;
  }

  // A control without a form, a form without a screen and a control that was not recorded all
  // yield a default Native instead of an error.
  HeadlessScreen::Native NativeOf(TControl& control) const {
    const HeadlessScreen* screen =
        control.ParentForm() != nullptr ? windows_.ScreenOf(*control.ParentForm()) : nullptr;
    if (screen == nullptr) {
      return {};
    }
    auto found = screen->natives.find(&control);
    return found == screen->natives.end() ? HeadlessScreen::Native{} : found->second;
  }

  HeadlessWindowSystem& windows_;
};

class GTestChecker : public window_rules::Checker {
 public:
  void Fail(const std::string& what, const char* file, int line) override {
    // Reports at the rule's own file and line, and does not end the rule, so later checks still
    // run.
    ADD_FAILURE_AT(file, line) << what;
  }
};

class HeadlessWindowSystemRules : public ::testing::TestWithParam<window_rules::Rule> {};

TEST_P(HeadlessWindowSystemRules, Holds) {
  const window_rules::Rule& rule = GetParam();
  // 101 ms below the wrap of the 32-bit tick count, so a rule that runs longer than that crosses
  // it.
  widgets_test::VirtualClockSystem world(0xFFFFFFFFu - 100u);
  HeadlessWindowSystem windows;
  HeadlessScreenReader screen(windows);
  // Decided before anything is installed, because GTEST_SKIP returns at once and would bypass the
  // uninstalling below.
  if (const std::string why = screen.Lacks(rule.name); !why.empty()) {
    GTEST_SKIP() << "headless cannot keep " << rule.name << ": " << why;
  }
  win::InstallSystem(&world);
  InstallWindowSystem(&windows);
  GTestChecker checker;
  window_rules::RunRule(rule, screen, checker);
  // Both installed objects are locals of this test, so the global pointers are cleared, in reverse
  // order, before they go out of scope.
  InstallWindowSystem(nullptr);
  win::InstallSystem(nullptr);
}

INSTANTIATE_TEST_SUITE_P(EveryRule, HeadlessWindowSystemRules,
                         ::testing::ValuesIn(window_rules::Rules()),
                         [](const ::testing::TestParamInfo<window_rules::Rule>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             // GoogleTest allows no hyphen in a parameter name: "accessible-text"
                             // becomes "accessible_text".
                             name += *c == '-' ? '_' : *c;
                           }
                           return name;
                         });

}  // namespace
