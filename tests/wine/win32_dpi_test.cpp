// The Win32 window at the monitor's DPI: the process asks to be told each monitor's DPI, the window
// keeps its 640x480 in the form's pixels and scales its frame, controls, font and pictures, the
// pictures at 192 DPI are the 2x renderings of their sources (not the form's pictures stretched),
// a move to a monitor of another DPI is followed, and no picture is decoded once the window is
// built.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/visible_screen.h"
#include "platform/programs/updater_sim/updater_sim_options.h"
#include "platform/programs/updater_sim/updater_sim_world.h"
#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/resources.h"
#include "platform/widgets/win32/native_pictures.h"
#include "platform/widgets/win32/win32_window_system.h"
#include "platform/widgets/window_system.h"
#include "platform/win/win_system.h"
#include "tests/wine/native_dpi.h"
#include "tests/wine/self_check.h"
#include "tests/wine/updater_in_window.h"

namespace {

using wine_test::UpdaterInWindow;

using win32_native::Pixels;

// The screens the tests look for, told by the banner each shows: "Ready to update" (with the
// Update button), "Update successful", and the controller in normal mode without a banner.
bool ReadyScreen() {
  return Form1->Image14->Visible() && Form1->Button3->Visible();
}
bool SuccessScreen() {
  return Form1->Image16->Visible();
}
bool ControllerScreen() {
  return (Form1->Image18->Visible() || Form1->Image19->Visible()) && !Form1->Image14->Visible() &&
         !Form1->Image16->Visible() && !Form1->Image17->Visible();
}

// The form's pictures that carry one.
int PicturesOnForm(const TForm& form) {
  int count = 0;
  for (TControl* control : form.Controls()) {
    const auto* image = dynamic_cast<const TImage*>(control);
    count += image != nullptr && !image->PictureData().empty() ? 1 : 0;
  }
  return count;
}

Pixels Decoded(const std::string& resource) {
  Pixels pixels;
  const auto bytes = EmbeddedResource(resource);
  CHECK(win32_native::DecodePng(bytes.data(), bytes.size(), pixels));
  return pixels;
}

int Channel(std::uint32_t pixel, int shift) {
  return static_cast<int>((pixel >> shift) & 0xFF);
}

// The pixel of a premultiplied picture at (x, y) of a copy factor times its size, interpolated
// between its four nearest pixels: the form's picture stretched smoothly.
std::uint32_t Stretched(const Pixels& picture, int factor, int x, int y) {
  const double sx = std::clamp((x + 0.5) / factor - 0.5, 0.0, picture.width - 1.0);
  const double sy = std::clamp((y + 0.5) / factor - 0.5, 0.0, picture.height - 1.0);
  const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
  const int x1 = std::min(x0 + 1, picture.width - 1), y1 = std::min(y0 + 1, picture.height - 1);
  const double fx = sx - x0, fy = sy - y0;
  auto at = [&](int px, int py) { return picture.bgra[std::size_t(py) * picture.width + px]; };
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double top = Channel(at(x0, y0), shift) * (1 - fx) + Channel(at(x1, y0), shift) * fx;
    const double bottom = Channel(at(x0, y1), shift) * (1 - fx) + Channel(at(x1, y1), shift) * fx;
    out |= std::uint32_t(top * (1 - fy) + bottom * fy + 0.5) << shift;
  }
  return out;
}

// Premultiplied source over an opaque destination.
std::uint32_t Over(std::uint32_t source, std::uint32_t destination) {
  const int alpha = Channel(source, 24);
  std::uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const int value = Channel(source, shift) + Channel(destination, shift) * (255 - alpha) / 255;
    out |= std::uint32_t(std::min(value, 255)) << shift;
  }
  return out;
}

// The visible pictures of the form composed at factor times its size over its colour: from the
// renderings made for that scale (Image6@2x.png), or from the form's own pictures stretched.
Pixels ComposedScreen(const TForm& form, int factor, bool renderings) {
  const std::uint32_t color = form.Color();
  Pixels out;
  out.width = form.ClientWidth() * factor;
  out.height = form.ClientHeight() * factor;
  out.bgra.assign(std::size_t(out.width) * out.height,
                  0xFF000000u | ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF));
  for (TControl* control : form.Controls()) {
    const auto* image = dynamic_cast<const TImage*>(control);
    if (image == nullptr || !image->Visible() || image->PictureName().empty()) {
      continue;
    }
    const std::string& name = image->PictureName();
    const std::string base = name.substr(0, name.rfind('.'));
    const bool rendered = renderings && factor != 1;
    const Pixels picture = Decoded(rendered ? base + "@" + std::to_string(factor) + "x.png" : name);
    const int scale = rendered ? 1 : factor;
    for (int y = 0; y < image->Height() * factor; ++y) {
      for (int x = 0; x < image->Width() * factor; ++x) {
        const int ox = image->Left() * factor + x, oy = image->Top() * factor + y;
        if (ox >= out.width || oy >= out.height || x >= picture.width * scale ||
            y >= picture.height * scale) {
          continue;
        }
        const std::uint32_t source = scale == 1 ? picture.bgra[std::size_t(y) * picture.width + x]
                                                : Stretched(picture, scale, x, y);
        std::uint32_t& target = out.bgra[std::size_t(oy) * out.width + ox];
        target = Over(source, target);
      }
    }
  }
  return out;
}

int Distance(std::uint32_t a, std::uint32_t b) {
  return std::max({std::abs(Channel(a, 0) - Channel(b, 0)), std::abs(Channel(a, 8) - Channel(b, 8)),
                   std::abs(Channel(a, 16) - Channel(b, 16))});
}

// Where the two candidates clearly differ (the edges of every drawing and letter), which of them
// the window shows. The button, a native control drawn over the pictures, is left out.
struct Telling {
  int points = 0;
  int likeRendering = 0;
  int likeStretched = 0;
};

Telling Tell(const Pixels& shot, const Pixels& rendering, const Pixels& stretched, int factor) {
  Telling telling;
  const TControl& button = *Form1->Button3;
  const int bl = button.Left() * factor - 4, bt = button.Top() * factor - 4;
  const int br = (button.Left() + button.Width()) * factor + 4;
  const int bb = (button.Top() + button.Height()) * factor + 4;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const std::size_t i = std::size_t(y) * shot.width + x;
      if ((x >= bl && x < br && y >= bt && y < bb) ||
          Distance(rendering.bgra[i], stretched.bgra[i]) < 32) {
        continue;
      }
      ++telling.points;
      telling.likeRendering += Distance(shot.bgra[i], rendering.bgra[i]) <= 2 ? 1 : 0;
      telling.likeStretched += Distance(shot.bgra[i], stretched.bgra[i]) <= 2 ? 1 : 0;
    }
  }
  return telling;
}

// The window's client area shows the renderings made for factor, not the form's pictures
// stretched: checked where the two tell apart. With a path, what it shows is also kept there.
void CheckShowsRenderings(void* window, int factor, const std::string& keepAt) {
  Pixels shot;
  CHECK(wine_test::ReadWindowPixels(window, 640 * factor, 480 * factor, shot));
  if (shot.bgra.empty()) {
    return;
  }
  if (!keepAt.empty()) {
    CHECK(win32_native::SavePng(shot, keepAt));
  }
  const Telling telling = Tell(shot, ComposedScreen(*Form1, factor, true),
                               ComposedScreen(*Form1, factor, false), factor);
  std::printf(
      "%dx: %d places tell the pictures apart; %d show the rendering, %d the stretched "
      "picture\n",
      factor, telling.points, telling.likeRendering, telling.likeStretched);
  CHECK(telling.points > 1000);
  CHECK(telling.likeRendering >= telling.points * 99 / 100);
  CHECK(telling.likeStretched < telling.points / 100);
}

// Whether the window shows the form's own pictures one to one (at 96 DPI).
void CheckShowsFormPictures(void* window) {
  Pixels shot;
  CHECK(wine_test::ReadWindowPixels(window, 640, 480, shot));
  if (shot.bgra.empty()) {
    return;
  }
  const Pixels expected = ComposedScreen(*Form1, 1, false);
  int compared = 0, alike = 0;
  const TControl& button = *Form1->Button3;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (x >= button.Left() - 4 && x < button.Left() + button.Width() + 4 &&
          y >= button.Top() - 4 && y < button.Top() + button.Height() + 4) {
        continue;
      }
      const std::size_t i = std::size_t(y) * shot.width + x;
      ++compared;
      alike += Distance(shot.bgra[i], expected.bgra[i]) <= 2 ? 1 : 0;
    }
  }
  std::printf("1x: %d of %d pixels as the form's pictures\n", alike, compared);
  CHECK(alike >= compared * 995 / 1000);
}

// The window at its DPI: the client area, the button and its font scaled from the form's.
void CheckScaled(const UpdaterInWindow& run, int dpi) {
  void* window = run.Window();
  const int update = run.windows.ChildId(*Form1->Button3);
  const wine_test::ScreenRect client = wine_test::ClientRect(window);
  const wine_test::ScreenRect button = wine_test::ChildRect(window, update);
  std::printf("at %d DPI: client %dx%d, button at %d,%d %dx%d, font height %d\n", dpi,
              client.Width(), client.Height(), button.left, button.top, button.Width(),
              button.Height(), wine_test::ChildFontHeight(window, update));
  // At least the form's client area scaled; a little more where the frame Wine draws is thinner
  // than the one the suggested rectangle was measured with.
  CHECK(client.Width() >= 640 * dpi / 96 && client.Width() <= 640 * dpi / 96 + 64);
  CHECK(client.Height() >= 480 * dpi / 96 && client.Height() <= 480 * dpi / 96 + 64);
  const TControl& b = *Form1->Button3;
  CHECK(button.left == b.Left() * dpi / 96);
  CHECK(button.top == b.Top() * dpi / 96);
  CHECK(button.Width() == b.Width() * dpi / 96);
  CHECK(button.Height() == b.Height() * dpi / 96);
  CHECK(wine_test::ChildFontHeight(window, update) == Form1->FontHeight() * dpi / 96);
}

// Where the window opens at a monitor scale: at the designed corner scaled as Windows placed the
// program when it knew nothing of DPI (542,315 at 200 % is 1084,630), moved onto the work area
// only as far as the whole frame needs.
void CheckOpensAtTheScaledCorner(void* window, int scale) {
  const wine_test::ScreenRect outer = wine_test::OuterRect(window);
  const wine_test::ScreenRect work = wine_test::WorkAreaOf(window);
  std::printf("frame %dx%d at %d,%d on a work area %dx%d at %d,%d\n", outer.Width(), outer.Height(),
              outer.left, outer.top, work.Width(), work.Height(), work.left, work.top);
  CHECK(outer.left >= work.left && outer.top >= work.top && outer.right <= work.right &&
        outer.bottom <= work.bottom);
  CHECK(outer.left == std::min(Form1->Left() * scale, work.right - outer.Width()));
  CHECK(outer.top == std::min(Form1->Top() * scale, work.bottom - outer.Height()));
}

// The program named by the argument (updater.exe) asks to be told each monitor's DPI: per
// monitor, version 2, where Windows knows it (10 from 1703), else per monitor; and per monitor for
// Windows 8.1, which reads only dpiAware. Read by the system's own reader of manifests: Wine makes
// every process per-monitor aware whatever it asks, so the process's awareness would tell nothing.
const bool manifestCase = wine_test::RegisterCase("dpi-manifest", [](const std::string& program) {
  const std::string awareness = wine_test::ManifestSetting(program, "dpiAwareness");
  const std::string aware = wine_test::ManifestSetting(program, "dpiAware");
  std::printf("dpiAwareness \"%s\", dpiAware \"%s\"\n", awareness.c_str(), aware.c_str());
  CHECK(awareness == "PerMonitorV2, PerMonitor");
  CHECK(aware == "true/pm");
  // A program whose manifest says nothing of DPI reads as such.
  CHECK(wine_test::ManifestSetting(program + ".missing", "dpiAwareness").empty());
});

// Run in a Wine prefix whose DPI is 192 (LogPixels): the window opens at twice the form's size and
// shows the 2x renderings on the ready screen and on the success screen after an update. With an
// argument, what the window showed is kept as <argument>ready.png and <argument>success.png.
const bool highDpiCase = wine_test::RegisterCase("dpi-192", [](const std::string& keepAs) {
  CHECK(wine_test::SystemDpi() == 192);
  UpdaterInWindow run;
  CHECK(ReadyScreen());
  CHECK(wine_test::DpiOfWindow(run.Window()) == 192);
  // The client area is 1280x960 exactly, at the designed place where that fits the screen.
  const wine_test::ScreenRect client = wine_test::ClientRect(run.Window());
  CHECK(client.Width() == 1280 && client.Height() == 960);
  CheckOpensAtTheScaledCorner(run.Window(), 2);
  CheckScaled(run, 192);
  CheckShowsRenderings(run.Window(), 2, keepAs.empty() ? "" : keepAs + "ready.png");

  // The success screen, seen at the moment it is painted (it shows for a few seconds only).
  struct SuccessWatcher : ApplicationObserver {
    explicit SuccessWatcher(std::string path) : keepAt(std::move(path)) {}
    void OnRepaintMoment(TForm& form) override {
      if (!seen && SuccessScreen()) {
        seen = true;
        CheckShowsRenderings(form.Handle(), 2, keepAt);
      }
    }
    std::string keepAt;
    bool seen = false;
  } watcher(keepAs.empty() ? "" : keepAs + "success.png");
  Application->AddObserver(&watcher);
  Form1->Button3->Click();
  Application->RunFor(20000);
  Application->RemoveObserver(&watcher);
  CHECK(watcher.seen);
});

// Run at 192 DPI on a 1366x768 screen, where the window at twice the form's size (1280x960 and
// its frame) cannot fit: it is drawn at the largest quarter step that fits, its frame wholly on the
// work area and its Update button on the screen, rather than at 200 % with its bottom cut off. With
// an argument, what the window showed is kept there.
const bool smallScreenCase =
    wine_test::RegisterCase("dpi-192-small-screen", [](const std::string& keepAt) {
      CHECK(wine_test::SystemDpi() == 192);
      UpdaterInWindow run;
      CHECK(ReadyScreen());
      void* window = run.Window();
      CHECK(wine_test::DpiOfWindow(window) == 192);
      const wine_test::ScreenRect outer = wine_test::OuterRect(window);
      const wine_test::ScreenRect client = wine_test::ClientRect(window);
      const wine_test::ScreenRect work = wine_test::WorkAreaOf(window);
      // The scale drawn at, in quarter steps below 2; the frame around the client area is drawn
      // at the monitor's DPI whatever the scale.
      const int quarters = client.Width() * 4 / 640;
      std::printf("drawn at %d/4: client %dx%d\n", quarters, client.Width(), client.Height());
      CHECK(quarters >= 4 && quarters < 8);
      CHECK(client.Width() == 640 * quarters / 4 && client.Height() == 480 * quarters / 4);
      const int frameWidth = outer.Width() - client.Width();
      const int frameHeight = outer.Height() - client.Height();
      // The largest: a quarter more would not fit the work area.
      CHECK(640 * (quarters + 1) / 4 + frameWidth > work.Width() ||
            480 * (quarters + 1) / 4 + frameHeight > work.Height());
      CheckOpensAtTheScaledCorner(window, 2);
      // The controls and font follow the scale drawn at (each edge scaled and rounded, so a
      // length may differ by one from the length scaled), and the Update button lies inside the
      // client area.
      const int update = run.windows.ChildId(*Form1->Button3);
      const wine_test::ScreenRect button = wine_test::ChildRect(window, update);
      const TControl& b = *Form1->Button3;
      const auto near = [](int got, int formPixels, int quarters) {
        return std::abs(got * 4 - formPixels * quarters) <= 4;
      };
      std::printf("button at %d,%d %dx%d, font height %d\n", button.left, button.top,
                  button.Width(), button.Height(), wine_test::ChildFontHeight(window, update));
      CHECK(near(button.left, b.Left(), quarters) && near(button.top, b.Top(), quarters));
      CHECK(near(button.Width(), b.Width(), quarters) &&
            near(button.Height(), b.Height(), quarters));
      CHECK(near(wine_test::ChildFontHeight(window, update), Form1->FontHeight(), quarters));
      CHECK(button.bottom <= client.Height() && button.right <= client.Width());
      if (!keepAt.empty()) {
        CHECK(run.windows.SaveClientArea(*Form1, keepAt));
      }
    });

// A move to a monitor of 192 DPI and back, as Windows announces it. Wine keeps one DPI for every
// monitor and never sends WM_DPICHANGED itself, so the message is sent here as Windows sends it.
const bool changeCase = wine_test::RegisterCase("dpi-change", [](const std::string& keepAt) {
  UpdaterInWindow run;
  void* window = run.Window();
  CHECK(wine_test::DpiOfWindow(window) == 96);
  CheckScaled(run, 96);
  CheckShowsFormPictures(window);
  const std::size_t prepared = run.windows.PicturesPrepared();

  const wine_test::ScreenRect to2x = wine_test::SuggestedRect(window, 20, 30, 640, 480, 192);
  wine_test::SendDpiChanged(window, 192, to2x);
  Application->ProcessMessages();
  CHECK(wine_test::OuterRect(window) == to2x);
  CheckScaled(run, 192);
  // Every picture given again, made for the new DPI, once.
  CHECK(run.windows.PicturesPrepared() == prepared + std::size_t(PicturesOnForm(*Form1)));
  CheckShowsRenderings(window, 2, keepAt);

  const wine_test::ScreenRect back = wine_test::SuggestedRect(window, 40, 50, 640, 480, 96);
  wine_test::SendDpiChanged(window, 96, back);
  Application->ProcessMessages();
  CHECK(wine_test::OuterRect(window) == back);
  CheckScaled(run, 96);
  CHECK(run.windows.PicturesPrepared() == prepared + 2 * std::size_t(PicturesOnForm(*Form1)));
  CheckShowsFormPictures(window);
});

// Every picture is decoded when the window is built; a whole update, with every screen it shows,
// decodes none.
const bool preparedCase = wine_test::RegisterCase("pictures-prepared", [](const std::string&) {
  UpdaterInWindow run;
  const std::size_t prepared = run.windows.PicturesPrepared();
  CHECK(prepared == std::size_t(PicturesOnForm(*Form1)));
  CHECK(prepared >= 19);
  // The update's screens, each seen at a moment the window painted.
  struct Screens : ApplicationObserver {
    void OnRepaintMoment(TForm&) override {
      updating = updating || Form1->ProgressBar1->Visible();
      success = success || SuccessScreen();
    }
    bool updating = false;
    bool success = false;
  } screens;
  Application->AddObserver(&screens);
  Form1->Button3->Click();
  Application->RunFor(20000);
  Application->RemoveObserver(&screens);
  CHECK(screens.updating);
  CHECK(screens.success);
  CHECK(ControllerScreen());
  CHECK(run.windows.PicturesPrepared() == prepared);
});

}  // namespace
