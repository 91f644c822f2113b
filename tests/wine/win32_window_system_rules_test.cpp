// The window-system rules (tests/widgets/window_system_rules.h) against the Win32 window system
// with the real window procedure under Wine: the client area as the window draws it, its native
// child windows as Windows keeps them, and what a screen reader is told through WinEvents. One
// case a rule (window-rule-<name>), each in a process of its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/programs/updater_sim/updater_sim_options.h"
#include "platform/programs/updater_sim/updater_sim_world.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/win32/native_pictures.h"
#include "platform/widgets/win32/win32_window_system.h"
#include "platform/widgets/window_system.h"
#include "platform/win/win_system.h"
#include "tests/widgets/window_system_rules.h"
#include "tests/wine/native_messages.h"
#include "tests/wine/native_reader.h"
#include "tests/wine/self_check.h"

namespace {

class Win32ScreenReader : public window_rules::Screen {
 public:
  Win32ScreenReader(Win32WindowSystem& windows, wine_test::WinEventReader& reader)
      : windows_(windows), reader_(reader) {}

  std::string Name() const override { return "Win32 (Wine)"; }

  std::uint32_t ColourAt(TForm& form, int x, int y) override {
    // The client area as the window draws it, read back from the picture it saves.
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "window_rules.png";
    if (!windows_.SaveClientArea(form, path.string())) {
      return 0xFF000000;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    win32_native::Pixels pixels;
    if (bytes.empty() || !win32_native::DecodePng(bytes.data(), bytes.size(), pixels) ||
        form.ClientWidth() <= 0) {
      return 0xFF000000;
    }
    // At more than 96 DPI the window's pixels are the form's scaled.
    const double scale = static_cast<double>(pixels.width) / form.ClientWidth();
    const int px = static_cast<int>(x * scale);
    const int py = static_cast<int>(y * scale);
    if (px < 0 || py < 0 || px >= pixels.width || py >= pixels.height) {
      return 0xFF000000;
    }
    // Blue, green, red, alpha in memory: 0xAARRGGBB as a number.
    return pixels.bgra[static_cast<std::size_t>(py) * pixels.width + px] & 0xFFFFFF;
  }

  bool Shows(TControl& control) override {
    return wine_test::ChildVisible(WindowOf(control), windows_.ChildId(control));
  }
  bool Enabled(TControl& control) override {
    return wine_test::ChildEnabled(WindowOf(control), windows_.ChildId(control));
  }
  std::string Caption(TButton& button) override {
    return wine_test::ChildText(WindowOf(button), windows_.ChildId(button));
  }
  int Position(TProgressBar& bar) override {
    return wine_test::ChildProgressPosition(WindowOf(bar), windows_.ChildId(bar));
  }
  std::string AccessibleName(TForm& form) override {
    return wine_test::ClientAccessibleName(form.Handle());
  }
  int Announcements(TForm& form) override {
    wine_test::WinEventReader::Pump();
    return reader_.Count(form.Handle(), wine_test::ReaderEvent::Alert);
  }

  std::string Lacks(const std::string& rule) const override {
    if (rule == "accessible-text" && wine_test::RunningUnderWine()) {
      return "Wine's accessibility proxy answers the client object's name with the window's "
             "caption and leaves the annotation the window system gives it unread";
    }
    return {};
  }

 private:
  static void* WindowOf(TControl& control) {
    return control.ParentForm() != nullptr ? control.ParentForm()->Handle() : nullptr;
  }

  Win32WindowSystem& windows_;
  wine_test::WinEventReader& reader_;
};

class WineChecker : public window_rules::Checker {
 public:
  void Fail(const std::string& what, const char* file, int line) override {
    std::fprintf(stderr, "%s:%d: rule failed: %s\n", file, line, what.c_str());
    ++wine_test::Failures();
  }
};

// The exit status of a case passed over (ctest's SKIP_RETURN_CODE for the Wine tests).
constexpr int kPassedOver = 77;

void RunOnWin32(const window_rules::Rule& rule) {
  bool passedOver = false;
  updater_sim::SimWorld world(updater_sim::SimOptions{}, sim::ClockKind::Virtual);
  win::InstallSystem(&world.system());
  {
    Win32WindowSystem windows(WindowSystem::IdleTime::World);
    wine_test::WinEventReader reader;
    CHECK(reader.Listening());
    Win32ScreenReader screen(windows, reader);
    if (const std::string why = screen.Lacks(rule.name); !why.empty()) {
      std::printf("%s: Win32 cannot keep the rule: %s\n", rule.name, why.c_str());
      passedOver = true;
    } else {
      InstallWindowSystem(&windows);
      WineChecker checker;
      window_rules::RunRule(rule, screen, checker);
      InstallWindowSystem(nullptr);
    }
  }
  win::InstallSystem(nullptr);
  if (passedOver && wine_test::Failures() == 0) {
    std::fflush(stdout);
    std::exit(kPassedOver);
  }
}

const bool rulesRegistered = [] {
  for (const window_rules::Rule& rule : window_rules::Rules()) {
    wine_test::RegisterCase(std::string("window-rule-") + rule.name,
                            [rule](const std::string&) { RunOnWin32(rule); });
  }
  return true;
}();

}  // namespace
