// The first screen, chosen by the devices present when the window is constructed, and the
// window's caption and working directory taken from the process.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "tests/app/updater_fixture.h"

namespace {

// Checks what the window shows and holds from its start: the first screen, the pace and order of
// its animations, its caption and its working directory. Devices are plugged in before
// StartUpdater when the first screen is to depend on them, and after it when a test wants the
// window to change screens. Time is simulated: tests move the clock to just before or just after a
// tick and compare the visible controls. Tests that need another module path or directory make
// their world first, since the window reads both as it starts.
struct StartCase {
  const char* name;
  friend void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }
  bool bootloader;
  bool pad;
  Names visible;
  // False for the ready screen, which stands still; the other two first screens are animated by
  // Timer1.
  bool timer1Running;
  bool handleOpen;
};

class StartScreen : public UpdaterWindow, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartScreen, FollowsTheDevicesPresent) {
  const StartCase& c = GetParam();
  if (c.bootloader) {
    d().PlugController(Bootloader(), "boot");
  }
  if (c.pad) {
    d().PlugController(PadInNormalMode(), "pad");
  }
  StartUpdater();

  EXPECT_EQ(d().Visible(), c.visible);
  // The expectation follows the bootloader alone, so with both devices attached the button must be
  // usable even though a pad is there too.
  EXPECT_EQ(Button3Usable(), c.bootloader);
  EXPECT_EQ(Form1->Button3->Enabled(), c.bootloader);
  EXPECT_FALSE(Form1->ProgressBar1->Visible());
  EXPECT_EQ(Form1->Timer1->Enabled(), c.timer1Running);
  EXPECT_EQ(DeviceHandle != nullptr, c.handleOpen);
  // INVALID_HANDLE_VALUE is not null, so the check above would take it for an open handle; this
  // one rules it out.
  EXPECT_NE(DeviceHandle, win::INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Form1->DoubleBuffered());
}

INSTANTIATE_TEST_SUITE_P(Devices, StartScreen,
                         ::testing::Values(
                             // No scene until the no-device animation's first frame.
                             StartCase{"Nothing", false, false, EmptyWindow, true, false},
                             StartCase{"PadOnly", false, true, ControllerScreen, true, false},
                             StartCase{"BootloaderOnly", true, false, ReadyScreen, false, true},
                             // The bootloader wins over the controller in normal mode.
                             StartCase{"Both", true, true, ReadyScreen, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AnimationCase {
  const char* name;
  friend void PrintTo(const AnimationCase& c, std::ostream* os) { *os << c.name; }
  bool pad;
  std::uint32_t interval;
  // Differs by screen: the controller screen shows its first picture at once, while the no-device
  // screen stays without a scene until the first tick.
  Names beforeFirstTick;
  std::vector<Names> frames;  // the scene after each tick, in turn
};

class StartAnimationFrames : public UpdaterWindow,
                             public ::testing::WithParamInterface<AnimationCase> {};

// Times are counted from the start of the window, not from the previous check, so the small
// margins around the ticks don't add up.
TEST_P(StartAnimationFrames, FirstFrameOneIntervalAfterStartThenEveryInterval) {
  const AnimationCase& c = GetParam();
  if (c.pad) {
    d().PlugController(PadInNormalMode(), "pad");
  }
  StartUpdater();
  EXPECT_EQ(Form1->Timer1->Interval(), c.interval);

  // One millisecond short of the first tick: 499 ms for the no-device screen, 199 ms for the
  // controller screen.
  RunUntilSinceStart(c.interval - 1);
  EXPECT_EQ(Scenes(), c.beforeFirstTick) << "before the first tick";

  for (std::size_t i = 0; i < c.frames.size(); ++i) {
    // One millisecond past tick i + 1. With an interval of 500 the checks fall at 501, 1001, 1501
    // ms and so on, so exactly one more tick has run at each.
    RunUntilSinceStart(static_cast<std::uint32_t>((i + 1) * c.interval + 1));
    EXPECT_EQ(Scenes(), c.frames[i]) << "after tick " << i + 1;
    // Ticks change scenes only: no banner, no button.
    EXPECT_FALSE(Form1->Button3->Visible());
    // Scenes() does not report banners, so a banner shown by a tick would go unnoticed without
    // this loop.
    for (TImage* banner :
         {Form1->Image13, Form1->Image14, Form1->Image15, Form1->Image16, Form1->Image17}) {
      EXPECT_FALSE(banner->Visible()) << banner->Name();
    }
  }
}

// Each list runs past the end of its cycle to cover the wrap: the no-device screen has four
// frames, so its fifth tick, at 2500 ms, returns to Image2. The controller's first tick shows
// Image18 again, and only the second moves on.
INSTANTIATE_TEST_SUITE_P(
    Screens, StartAnimationFrames,
    ::testing::Values(
        AnimationCase{"NoDevice",
                      false,
                      500,
                      {},
                      {{"Image2"}, {"Image3"}, {"Image4"}, {"Image5"}, {"Image2"}, {"Image3"}}},
        // Image18 and Image19 are the same picture, so the screen looks still.
        AnimationCase{"Controller",
                      true,
                      200,
                      {"Image18"},
                      {{"Image18"}, {"Image19"}, {"Image18"}, {"Image19"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterWindow, ReadyScreenDoesNotAnimate) {
  d().PlugController(Bootloader(), "boot");
  StartUpdater();
  // Long enough for four ticks at 500 ms or ten at 200 ms, so an animation left running would have
  // changed the scene by now.
  RunUntilSinceStart(2000);
  EXPECT_EQ(d().Visible(), ReadyScreen);
}

// The updating animation gives no interval and keeps the pace of the last idle animation.
struct InheritedIntervalCase {
  const char* name;
  friend void PrintTo(const InheritedIntervalCase& c, std::ostream* os) { *os << c.name; }
  // Must start the window itself and end on the ready screen with Timer1 stopped; the test asserts
  // both before it goes on.
  std::function<void(UpdaterWindow&, sim::TestDriver&)> reachReadyScreen;
  std::uint32_t interval;
};

class UpdatingAnimationPace : public UpdaterWindow,
                              public ::testing::WithParamInterface<InheritedIntervalCase> {};

TEST_P(UpdatingAnimationPace, InheritsTheIntervalLastSet) {
  const InheritedIntervalCase& c = GetParam();
  c.reachReadyScreen(*this, d());
  ASSERT_EQ(d().Visible(), ReadyScreen);
  ASSERT_FALSE(Form1->Timer1->Enabled());

  // First picture 7, four frames: Image7 to Image10, then Image7 again. No interval is passed,
  // which is why the one left in Timer1 matters.
  StartAnimation(7, 4);
  // The cases reach the ready screen at different times, so the ticks below are counted from this
  // moment and not from the start of the window.
  const std::uint32_t started = SinceStart();
  EXPECT_EQ(Form1->Timer1->Interval(), c.interval);
  RunUntilSinceStart(started + c.interval - 1);
  EXPECT_EQ(Scenes(), Names{"Image6"}) << "the ready scene stays until the first tick";
  // The fifth entry checks the wrap. At an interval of 500 it is compared 2501 ms after the
  // animation started, at 200 after 1001 ms.
  const Names expected[] = {{"Image7"}, {"Image8"}, {"Image9"}, {"Image10"}, {"Image7"}};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    RunUntilSinceStart(started + static_cast<std::uint32_t>((i + 1) * c.interval + 1));
    EXPECT_EQ(Scenes(), expected[i]) << "after tick " << i + 1;
    EXPECT_TRUE(Form1->Image14->Visible()) << "ticks never hide a banner";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UpdatingAnimationPace,
    ::testing::Values(InheritedIntervalCase{"ReadyAtStart",
                                            [](UpdaterWindow& w, sim::TestDriver& d) {
                                              // The bootloader is there from the start, so no idle
                                              // animation runs first; the expected pace is still
                                              // 200.
                                              d.PlugController(Bootloader(), "boot");
                                              w.StartUpdater();
                                            },
                                            200},
                      InheritedIntervalCase{"ReadyAfterNoDeviceScreen",
                                            [](UpdaterWindow& w, sim::TestDriver& d) {
                                              w.StartUpdater();
                                              // Past the no-device animation's first tick at 500
                                              // ms and before its second at 1000 ms, so that
                                              // animation is really under way when the bootloader
                                              // arrives.
                                              d.RunFor(700);
                                              d.PlugController(Bootloader(), "boot");
                                              // Plugging in only queues the notification; the
                                              // clock has to run for the window to handle it and
                                              // show the ready screen.
                                              d.RunFor(10);
                                            },
                                            500},
                      InheritedIntervalCase{"ReadyAfterControllerScreen",
                                            [](UpdaterWindow& w, sim::TestDriver& d) {
                                              d.PlugController(PadInNormalMode(), "pad");
                                              w.StartUpdater();
                                              // One tick of the controller animation, at 200 ms,
                                              // has passed. The pad stays attached, so the ready
                                              // screen that follows also shows the bootloader
                                              // taking precedence on arrival.
                                              d.RunFor(300);
                                              // The bootloader arrives while the controller screen
                                              // shows.
                                              d.PlugController(Bootloader(), "boot");
                                              d.RunFor(10);
                                            },
                                            200}),
    [](const auto& info) { return std::string(info.param.name); });

struct CaptionCase {
  const char* name;
  friend void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.name; }
  const char* modulePath;
  const char* caption;
};

class WindowCaption : public UpdaterWindow, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(WindowCaption, IsTheExecutableNameWithoutItsExtension) {
  sim::WorldOptions options;
  options.modulePath = GetParam().modulePath;
  // The world has to exist with this path before the window starts, because the caption is taken
  // from it then.
  MakeWorld(options);
  StartUpdater();
  EXPECT_EQ(Form1->Caption(), GetParam().caption);
}

INSTANTIATE_TEST_SUITE_P(
    Names, WindowCaption,
    ::testing::Values(
        CaptionCase{"Plain", R"(C:\Program Files\Controller Updater\updater.exe)", "updater"},
        CaptionCase{"OnlyTheLastDotEndsTheName", R"(C:\Tools\updater.beta.exe)", "updater.beta"},
        CaptionCase{"NoDot", R"(C:\Tools\updater)", "updater"},
        // A dot in a directory's name is no extension of the file's.
        CaptionCase{"DotInDirectoryOnly", R"(C:\my.tools\updater)", "updater"},
        CaptionCase{"DriveRelative", R"(C:updater.exe)", "updater"},
        CaptionCase{"WinePath", R"(Z:\usr\bin\updater)", "updater"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DirectoryCase {
  const char* name;
  friend void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.name; }
  const char* directory;
  const char* prefix;
};

class WorkingDirectoryAtStart : public UpdaterWindow,
                                public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(WorkingDirectoryAtStart, GetsOneBackslashAppendedWhateverItEndsWith) {
  sim::WorldOptions options;
  options.currentDirectory = GetParam().directory;
  MakeWorld(options);
  StartUpdater();
  // The directory itself is kept exactly as the system gave it; only the prefix carries the added
  // backslash.
  EXPECT_EQ(WorkingDirectory, GetParam().directory);
  EXPECT_EQ(WorkingDirectoryPrefix, GetParam().prefix);
}

// The drive root already ends in a backslash and still gets another, so its prefix ends in two. In
// the raw literals each backslash stands for itself, while in the ordinary pieces of the long path
// a pair means one.
INSTANTIATE_TEST_SUITE_P(
    Directories, WorkingDirectoryAtStart,
    ::testing::Values(
        DirectoryCase{"Folder", R"(C:\Users\player\Downloads)", R"(C:\Users\player\Downloads\)"},
        DirectoryCase{"DriveRoot", R"(C:\)", R"(C:\\)"},
        // Longer than the first buffer the window offers, so it must grow it.
        DirectoryCase{"Long",
                      R"(C:\)"
                      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\\"
                      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\\"
                      "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc\\"
                      "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd\\"
                      "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee",
                      R"(C:\)"
                      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\\"
                      "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\\"
                      "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc\\"
                      "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd\\"
                      "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee\\"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
