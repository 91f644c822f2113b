// What a screen reader hears of the updater's Win32 window: the words of the visible pictures as
// the client area's name and description, each change of screen raised as WinEvents and spoken
// at once as an alert.
#include <optional>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/visible_screen.h"
#include "platform/programs/updater_sim/updater_sim_options.h"
#include "platform/programs/updater_sim/updater_sim_screens.h"
#include "platform/programs/updater_sim/updater_sim_world.h"
#include "platform/widgets/application.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/spoken_words.h"
#include "platform/widgets/win32/win32_window_system.h"
#include "platform/widgets/window_system.h"
#include "platform/win/win_system.h"
#include "tests/wine/native_messages.h"
#include "tests/wine/native_reader.h"
#include "tests/wine/self_check.h"
#include "tests/wine/updater_in_window.h"

namespace {

using wine_test::UpdaterInWindow;

// The screens a person saw and what a reader was told at each, once per change, taken at the
// window's repaint moments.
class SpokenWatcher : public ApplicationObserver {
 public:
  void OnRepaintMoment(TForm& form) override {
    const std::string screen = updater_sim::ScreenName(CurrentScreen());
    if (screens.empty() || screens.back() != screen) {
      screens.push_back(screen);
      names.push_back(SpokenScreenOf(form).name);
    }
  }
  std::vector<std::string> screens;
  std::vector<std::string> names;
};

const bool spokenCase = wine_test::RegisterCase("screen-reader", [](const std::string&) {
  using wine_test::ReaderEvent;
  wine_test::WinEventReader reader;
  CHECK(reader.Listening());
  UpdaterInWindow run(updater_sim::Scenario::AttachedInUpdateMode);
  void* const window = Form1->Handle();
  CHECK(updater_sim::ScreenName(CurrentScreen()) == "ready");
  reader.Pump();
  // Named before it showed: told, not announced.
  CHECK(reader.Count(window, ReaderEvent::NameChange) == 1);
  CHECK(reader.Count(window, ReaderEvent::DescriptionChange) == 1);
  CHECK(reader.Count(window, ReaderEvent::Alert) == 0);
  CHECK(SpokenScreenOf(*Form1).name == "Ready to update firmware");
  // Where the system honours the annotation (Windows), the client object is named with the
  // screen's words; Wine's proxy gives the window's caption whatever it is told.
  const std::string name = wine_test::ClientAccessibleName(window);
  std::fprintf(stderr, "the client area's name as a reader asks for it: \"%s\"\n", name.c_str());

  // A still screen says nothing more.
  reader.Forget();
  Application->RunFor(1000);
  reader.Pump();
  CHECK(reader.Count(window, ReaderEvent::NameChange) == 0);
  CHECK(reader.Count(window, ReaderEvent::Alert) == 0);

  // The run, its result and the idle screen after it: each told and spoken once.
  SpokenWatcher watcher;
  Application->AddObserver(&watcher);
  CHECK(wine_test::ClickChildButton(window, run.windows.ChildId(*Form1->Button3)));
  Application->RunFor(20000);
  reader.Pump();
  Application->RemoveObserver(&watcher);
  const std::vector<std::string> screens = {"updating", "success", "controller"};
  CHECK(watcher.screens == screens);
  const std::vector<std::string> names = {"Updating... Do not remove the controller !",
                                          "Update successful",
                                          "Press and hold Right and L3 at the same time to "
                                          "update the firmware."};
  CHECK(watcher.names == names);
  CHECK(reader.Count(window, ReaderEvent::NameChange) == 3);
  CHECK(reader.Count(window, ReaderEvent::DescriptionChange) == 3);
  CHECK(reader.Count(window, ReaderEvent::Alert) == 3);
});

}  // namespace
