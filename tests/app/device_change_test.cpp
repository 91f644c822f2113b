// What a device notification does in each situation of the window, and the return from a result
// screen to the idle screen.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "tests/app/updater_fixture.h"

namespace {

enum class Handle { None, Open, Invalid };

Handle KindOf(win::HANDLE h) {
  if (h == nullptr) {
    return Handle::None;
  }
  return h == win::INVALID_HANDLE_VALUE ? Handle::Invalid : Handle::Open;
}

using Step = std::function<void(UpdaterWindow&)>;

struct SituationCase {
  const char* name;
  friend void PrintTo(const SituationCase& c, std::ostream* os) { *os << c.name; }
  Step reachSituation;  // makes the world, starts the window and sets up the situation
  Step notify;          // the device change
  Names visible;        // right after the notification was handled
  Handle handle;
  bool button3Usable;
  Step thenCheck = nullptr;  // what happens afterwards (the animation's next ticks)
};

void PlugInterface(UpdaterWindow& w) {
  w.d().PostDeviceChange(win::DBT_DEVICEARRIVAL, 5);
}
void PlugVolume(UpdaterWindow& w) {
  w.d().PostDeviceChange(win::DBT_DEVICEARRIVAL, 2);
}
void RemoveVolume(UpdaterWindow& w) {
  w.d().PostDeviceChange(win::DBT_DEVICEREMOVECOMPLETE, 2);
}
void RemoveOtherHid(UpdaterWindow& w) {
  w.d().Unplug("mouse");
  w.d().RunFor(1);
}
void RemoveBootloader(UpdaterWindow& w) {
  w.d().Unplug("boot");
  w.d().RunFor(1);
}
void RemovePad(UpdaterWindow& w) {
  w.d().Unplug("pad");
  w.d().RunFor(1);
}
void PlugBootloader(UpdaterWindow& w) {
  w.d().PlugController(Bootloader(), "boot");
  w.d().RunFor(1);
}
void PlugPad(UpdaterWindow& w) {
  w.d().PlugController(PadInNormalMode(), "pad");
  w.d().RunFor(1);
}

// Every situation starts with an unrelated HID device attached that a test can pull out.
Step Start(bool bootloader, bool pad, std::uint32_t runMs) {
  return [=](UpdaterWindow& w) {
    w.d().PlugHid("mouse", sim::HidDeviceOptions{});
    if (bootloader) {
      w.d().PlugController(Bootloader(), "boot");
    }
    if (pad) {
      w.d().PlugController(PadInNormalMode(), "pad");
    }
    w.StartUpdater();
    w.RunUntilSinceStart(runMs);
  };
}

// At 1200 ms the no-device animation shows Image3, and its next tick at 1500 ms would show Image4.
const Step NoDeviceScreen = Start(false, false, 1200);
// At 300 ms the controller animation shows Image18, and its next tick at 400 ms would show Image19.
const Step ControllerScreenAt300 = Start(false, true, 300);
const Step ReadyScreenAlone = Start(true, false, 300);
const Step ReadyScreenWithPad = Start(true, true, 300);

Step SceneAt(std::uint32_t ms, Names scenes) {
  return [=](UpdaterWindow& w) {
    w.RunUntilSinceStart(ms);
    EXPECT_EQ(w.Scenes(), scenes) << "at " << ms << " ms";
  };
}

Step RunInProgress(Step situation) {
  return [=](UpdaterWindow& w) {
    situation(w);
    UpdateRunInProgress = true;
  };
}

// The state an update run leaves for the 5000 ms before its result: the handle given up by
// Disconnect and the result pending.
Step ResultPendingAfterRun(Step situation) {
  return [=](UpdaterWindow& w) {
    situation(w);
    CloseDeviceHandle(DeviceHandle);
    DeviceHandle = win::INVALID_HANDLE_VALUE;
    ResultPending = true;
  };
}

// The failure screen while Timer2 runs; the bootloader's handle stays open when the result
// timer found it.
Step FailureScreen(bool bootloader, bool pad) {
  return [=](UpdaterWindow& w) {
    Start(bootloader, pad, 300)(w);
    w.ShowFailureScreen();
  };
}

const Names FailureScreenNames = {"Image1", "Image12", "Image17"};
// The result screen leaves Button3 as the ready screen left it.
const Names FailureScreenAfterReady = {"Image1", "Image12", "Image17", "Button3"};

class DeviceChange : public UpdaterWindow, public ::testing::WithParamInterface<SituationCase> {};

TEST_P(DeviceChange, InSituation) {
  const SituationCase& c = GetParam();
  c.reachSituation(*this);
  const win::HANDLE before = DeviceHandle;

  c.notify(*this);

  EXPECT_EQ(d().Visible(), c.visible);
  EXPECT_EQ(KindOf(DeviceHandle), c.handle);
  EXPECT_EQ(Button3Usable(), c.button3Usable);
  EXPECT_EQ(Form1->Button3->Enabled(), c.button3Usable);
  EXPECT_EQ(OpenDeviceHandles(), c.handle == Handle::Open ? 1 : 0);
  if (UpdateRunInProgress || ResultPending) {
    EXPECT_EQ(DeviceHandle, before) << "the run's handle is left alone";
  }
  if (c.thenCheck) {
    c.thenCheck(*this);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Situations, DeviceChange,
    ::testing::Values(
        // The no-device screen.
        SituationCase{"NoDevice_BootloaderArrives", NoDeviceScreen, PlugBootloader, ReadyScreen,
                      Handle::Open, true, SceneAt(3000, {"Image6"})},
        SituationCase{"NoDevice_ControllerArrives", NoDeviceScreen, PlugPad, ControllerScreen,
                      Handle::None, false},
        SituationCase{"NoDevice_VolumeArrivalChangesNothing", NoDeviceScreen, PlugVolume,
                      Names{"Image1", "Image3"}, Handle::None, false, SceneAt(1501, {"Image4"})},
        // The animation starts over from Image2 at the tick already under way.
        SituationCase{"NoDevice_RemovalWithNothingLeft", NoDeviceScreen, RemoveOtherHid,
                      Names{"Image1", "Image3"}, Handle::None, false, SceneAt(1501, {"Image2"})},
        SituationCase{"NoDevice_VolumeRemoval", NoDeviceScreen, RemoveVolume,
                      Names{"Image1", "Image3"}, Handle::None, false, SceneAt(1501, {"Image2"})},

        // The controller screen.
        SituationCase{"Controller_InterfaceArrivalRestartsItsAnimation", ControllerScreenAt300,
                      PlugInterface, ControllerScreen, Handle::None, false,
                      SceneAt(450, {"Image18"})},
        SituationCase{"Controller_BootloaderArrives", ControllerScreenAt300, PlugBootloader,
                      ReadyScreen, Handle::Open, true},
        SituationCase{"Controller_VolumeArrivalChangesNothing", ControllerScreenAt300, PlugVolume,
                      ControllerScreen, Handle::None, false, SceneAt(450, {"Image19"})},
        SituationCase{"Controller_RemovalOfAnotherDeviceChangesNothing", ControllerScreenAt300,
                      RemoveOtherHid, ControllerScreen, Handle::None, false,
                      SceneAt(450, {"Image19"})},
        SituationCase{"Controller_ControllerRemoved", ControllerScreenAt300, RemovePad,
                      ControllerScreen, Handle::None, false,
                      // The picture stays until the no-device animation's first frame.
                      SceneAt(300 + 450, {"Image18"})},
        SituationCase{"Controller_ControllerRemovedFirstFrame", ControllerScreenAt300, RemovePad,
                      ControllerScreen, Handle::None, false, SceneAt(300 + 510, {"Image2"})},

        // The ready screen.
        SituationCase{"Ready_ControllerArrivalChangesNothing", ReadyScreenAlone, PlugPad,
                      ReadyScreen, Handle::Open, true},
        SituationCase{"Ready_InterfaceArrivalChangesNothing", ReadyScreenAlone, PlugInterface,
                      ReadyScreen, Handle::Open, true},
        SituationCase{"Ready_BootloaderRemovedNothingLeft", ReadyScreenAlone, RemoveBootloader,
                      Names{"Image1", "Image6"}, Handle::None, false, SceneAt(802, {"Image2"})},
        SituationCase{"Ready_BootloaderRemovedControllerLeft", ReadyScreenWithPad, RemoveBootloader,
                      ControllerScreen, Handle::None, false},
        SituationCase{"Ready_OtherRemovedBootloaderStays", ReadyScreenAlone, RemoveOtherHid,
                      ReadyScreen, Handle::Open, true},

        // An update run in progress: nothing, whatever goes.
        SituationCase{"Run_OtherRemoved", RunInProgress(ReadyScreenAlone), RemoveOtherHid,
                      ReadyScreen, Handle::Open, true},
        SituationCase{"Run_BootloaderRemoved", RunInProgress(ReadyScreenAlone), RemoveBootloader,
                      ReadyScreen, Handle::Open, true},
        SituationCase{"Run_InterfaceArrival", RunInProgress(ReadyScreenAlone), PlugPad, ReadyScreen,
                      Handle::Open, true},

        // A run ended and its result is pending: nothing.
        SituationCase{"Pending_BootloaderRemoved", ResultPendingAfterRun(ReadyScreenAlone),
                      RemoveBootloader, ReadyScreen, Handle::Invalid, true},
        SituationCase{"Pending_ControllerArrives", ResultPendingAfterRun(ReadyScreenAlone), PlugPad,
                      ReadyScreen, Handle::Invalid, true},
        SituationCase{"Pending_InterfaceArrival", ResultPendingAfterRun(ReadyScreenAlone),
                      PlugInterface, ReadyScreen, Handle::Invalid, true},

        // A result screen while Timer2 runs, with no handle held.
        SituationCase{"ResultNone_ControllerArrives", FailureScreen(false, false), PlugPad,
                      ControllerScreen, Handle::None, false},
        SituationCase{"ResultNone_RemovalControllerStays", FailureScreen(false, true),
                      RemoveOtherHid, FailureScreenNames, Handle::None, false},
        SituationCase{"ResultNone_RemovalNothingLeft", FailureScreen(false, false), RemoveOtherHid,
                      Names{"Image1", "Image12"}, Handle::None, false},
        // ... and with the bootloader's handle held after a failure.
        SituationCase{"ResultOpen_ArrivalChangesNothing", FailureScreen(true, false), PlugPad,
                      FailureScreenAfterReady, Handle::Open, true},
        SituationCase{"ResultOpen_OtherRemoved", FailureScreen(true, false), RemoveOtherHid,
                      ReadyScreen, Handle::Open, true},
        SituationCase{"ResultOpen_BootloaderRemoved", FailureScreen(true, false), RemoveBootloader,
                      Names{"Image1", "Image12"}, Handle::None, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Every notification goes on to the platform's default handling.
TEST_F(UpdaterWindow, NotificationsArePassedOnWithTheDefaultResult) {
  d().PlugController(Bootloader(), "boot");
  StartUpdater();
  for (const win::WPARAM event :
       {win::DBT_DEVICEARRIVAL, win::DBT_DEVICEREMOVECOMPLETE, win::DBT_DEVNODES_CHANGED}) {
    TMessage message;
    message.Msg = win::WM_DEVICECHANGE;
    message.WParam = event;
    message.Result = 12345;
    Form1->Dispatch(message);
    EXPECT_EQ(message.Result, 0) << "event " << event;
  }
}

// With the controller screen showing and only the bootloader left, a removal changes nothing:
// the bootloader's own arrival sets up the ready screen.
TEST_F(UpdaterWindow, RemovalOnTheControllerScreenWithTheBootloaderLeftChangesNothing) {
  d().PlugController(PadInNormalMode(), "pad");
  StartUpdater();
  d().RunFor(300);
  d().Unplug("pad");
  d().PlugController(Bootloader(), "boot");
  // The two notifications still wait in the queue; the removal is handled alone, first.
  TMessage removal;
  removal.Msg = win::WM_DEVICECHANGE;
  removal.WParam = win::DBT_DEVICEREMOVECOMPLETE;
  Form1->Dispatch(removal);
  EXPECT_EQ(d().Visible(), ControllerScreen);
  EXPECT_EQ(DeviceHandle, nullptr);
  EXPECT_EQ(Form1->Timer1->Interval(), 200u);
  EXPECT_EQ(OpenDeviceHandles(), 0);
}

struct ReturnCase {
  const char* name;
  friend void PrintTo(const ReturnCase& c, std::ostream* os) { *os << c.name; }
  bool bootloader;
  bool pad;
  Names resultScreen;
  Names idleScreen;
  Handle handle;
};

class ReturnFromResult : public UpdaterWindow, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnFromResult, Timer2SetsUpTheIdleScreenOfTheDevicesPresent) {
  const ReturnCase& c = GetParam();
  FailureScreen(c.bootloader, c.pad)(*this);
  const std::uint32_t shown = SinceStart();
  RunUntilSinceStart(shown + 3999);
  EXPECT_EQ(d().Visible(), c.resultScreen);
  RunUntilSinceStart(shown + 4001);
  EXPECT_EQ(d().Visible(), c.idleScreen);
  EXPECT_EQ(KindOf(DeviceHandle), c.handle);
  EXPECT_EQ(OpenDeviceHandles(), c.handle == Handle::Open ? 1 : 0);
  EXPECT_FALSE(Form1->Timer2->Enabled());
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ReturnFromResult,
    ::testing::Values(
        ReturnCase{"Bootloader", true, false, FailureScreenAfterReady, ReadyScreen, Handle::Open},
        ReturnCase{"Controller", false, true, FailureScreenNames, ControllerScreen, Handle::None},
        // The scene is hidden before the no-device animation's first frame.
        ReturnCase{"Nothing", false, false, FailureScreenNames, EmptyWindow, Handle::None}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
