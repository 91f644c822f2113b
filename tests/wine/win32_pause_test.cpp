// A screen painted just before the program blocks (the result screen is held by a plain sleep that
// handles no message) must be on the display during the block, not only after it. Under Wine the
// window's pixels reach X only when Wine copies the window's surface there, which it otherwise
// does when the thread next waits for input.
//
// This half paints and then blocks; run_under_wine.sh (painted-before-pause) photographs the
// display meanwhile and compares the photograph with what the window painted.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/form1.h"
#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "tests/wine/native_dpi.h"
#include "tests/wine/self_check.h"
#include "tests/wine/updater_in_window.h"

namespace {

bool SaveClientArea(void* window, const std::string& path) {
  win32_native::Pixels pixels;
  return wine_test::ReadWindowPixels(window, 640, 480, pixels) && !pixels.bgra.empty() &&
         win32_native::SavePng(pixels, path);
}

// ARGUMENT: the folder the two halves share. Written there: before.png (the ready screen as the
// window painted it), painted (the result screen is painted and the thread now blocks), after.png
// (the result screen as the window painted it). Read from there: photographed.
const bool pauseCase =
    wine_test::RegisterCase("painted-before-pause", [](const std::string& folder) {
      wine_test::UpdaterInWindow run(updater_sim::Scenario::AttachedInUpdateMode);
      const std::filesystem::path work(folder);
      CHECK(SaveClientArea(run.Window(), (work / "before.png").string()));

      // As a timer's handler is: called from the loop just after it found the queue empty.
      Application->ProcessMessages();
      Form1->Button3->Hide();
      Form1->Image6->Hide();
      Form1->Image11->Show();
      Form1->Image14->Hide();
      Form1->Image16->Show();
      Form1->Update();
      std::ofstream(work / "painted") << "painted\n";

      // Blocked as the result screen's sleep is, until the display has been photographed.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      bool photographed = false;
      while (!(photographed = std::filesystem::exists(work / "photographed")) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      CHECK(photographed);
      CHECK(SaveClientArea(run.Window(), (work / "after.png").string()));
    });

}  // namespace
