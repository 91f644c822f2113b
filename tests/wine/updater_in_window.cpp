/*
 * Installs the emulated system and the window system globally, then builds the application and its
 * main form on top of them.
 */
#include "tests/wine/updater_in_window.h"

#include "app/form1.h"
#include "platform/widgets/window_system.h"
#include "platform/win/win_system.h"

namespace wine_test {

namespace {

updater_sim::SimOptions OptionsOf(updater_sim::Scenario scenario) {
  updater_sim::SimOptions options;
  options.scenario = scenario;
  return options;
}

}  // namespace

UpdaterInWindow::UpdaterInWindow(updater_sim::Scenario scenario)
    : world(OptionsOf(scenario), sim::ClockKind::Virtual) {
  win::InstallSystem(&world.system());
  InstallWindowSystem(&windows);
  application.emplace();
  world.Populate();
  Application->Initialize();
  Application->CreateForm(Form1);
  Application->ShowMainForm();
  Application->ProcessMessages();
}

UpdaterInWindow::~UpdaterInWindow() {
  // The application goes first, while both systems it was built on are still installed; the
  // members they point to outlive this body.
  application.reset();
  InstallWindowSystem(nullptr);
  win::InstallSystem(nullptr);
}

void* UpdaterInWindow::Window() const {
  // Form1 is a global, set by CreateForm in the constructor.
  return Form1->Handle();
}

}  // namespace wine_test
