// Every control of the window description, with its kind, design values and handler bindings.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/widgets/form_description.h"
#include "tests/app/updater_fixture.h"

namespace {

// One TImage as the description must make it. Width and height serve twice, for the control and
// for the picture loaded into it.
struct PictureCase {
  const char* name;
  friend void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }
  int left, top, width, height;
  bool center, stretch, transparent;
};

// Image1 to Image12, Image18 and Image19 cover the whole 640 by 480 client area; Image13 to
// Image17 are the banners that IsBanner() knows. Visibility has no column, because the screens
// show and hide pictures at run time.
const PictureCase Pictures[] = {
    {"Image1", 0, 0, 640, 480, true, false, false},
    {"Image2", 0, 0, 640, 480, true, true, false},
    {"Image3", 0, 0, 640, 480, true, false, false},
    {"Image4", 0, 0, 640, 480, true, false, false},
    {"Image5", 0, 0, 640, 480, true, false, false},
    {"Image6", 0, 0, 640, 480, true, false, false},
    {"Image7", 0, 0, 640, 480, true, false, false},
    {"Image8", 0, 0, 640, 480, true, false, false},
    {"Image9", 0, 0, 640, 480, true, false, false},
    {"Image10", 0, 0, 640, 480, true, false, false},
    {"Image11", 0, 0, 640, 480, true, false, false},
    {"Image12", 0, 0, 640, 480, true, false, false},
    {"Image13", 104, 424, 449, 38, false, false, false},
    {"Image14", 0, 426, 640, 36, false, false, false},
    {"Image15", 160, 420, 366, 43, false, false, false},
    {"Image16", 200, 395, 242, 55, false, false, false},
    {"Image17", 232, 407, 184, 55, false, false, false},
    {"Image18", 0, 0, 640, 480, false, false, true},
    {"Image19", 0, 0, 640, 480, false, false, true},
};

// A control that has a place in the tab order, which the pictures are not checked for.
struct WindowedCase {
  const char* name;
  friend void PrintTo(const WindowedCase& c, std::ostream* os) { *os << c.name; }
  int left, top, width, height;
  bool visible;
  int tabOrder;
};

// Tab orders run from 0 to 6 without a gap and follow the order of creation, not the place on the
// window: Button4 sits highest of the buttons, at 304, yet comes fourth.
const WindowedCase Windowed[] = {
    {"Button1", 8, 344, 75, 25, false, 0},         {"Button2", 8, 384, 75, 25, false, 1},
    {"Button3", 8, 424, 75, 25, true, 2},          {"Button4", 8, 304, 75, 25, false, 3},
    {"Memo1", 8, 8, 307, 105, false, 4},           {"Memo2", 321, 8, 307, 105, false, 5},
    {"ProgressBar1", 128, 384, 481, 17, false, 6},
};

// The bootloader is attached so that Button3 shows as the description has it.
class Description : public UpdaterWindow {
 protected:
  // The bootloader has to be on the bus before the window is created, so that each test begins on
  // the ready screen with an open device.
  void SetUp() override {
    d().PlugController(Bootloader(), "boot");
    StartUpdater();
  }
};

TEST_F(Description, FormHasItsDesignValues) {
  EXPECT_EQ(Form1->ClassName(), "TForm1");
  EXPECT_EQ(Form1->Name(), "Form1");
  EXPECT_EQ(Form1->Left(), 542);
  EXPECT_EQ(Form1->Top(), 315);
  EXPECT_EQ(Form1->ClientWidth(), 640);
  EXPECT_EQ(Form1->ClientHeight(), 480);
  // Fixed size, and only the close box.
  EXPECT_EQ(Form1->BorderStyle(), TFormBorderStyle::bsDialog);
  EXPECT_TRUE(Form1->HasSystemMenu());
  EXPECT_FALSE(Form1->HasMinimize());
  EXPECT_FALSE(Form1->HasMaximize());
  std::uint32_t cream = 0;
  // An assertion rather than an expectation: with an unknown color name the comparison below would
  // be made against a meaningless 0.
  ASSERT_TRUE(ColorFromName("clCream", cream));
  EXPECT_EQ(Form1->Color(), cream);
  EXPECT_EQ(Form1->FontName(), "MS Sans Serif");
  // A negative height measures the characters without their internal leading, as Windows fonts do;
  // -11 is 8 points at 96 dpi (8 * 96 / 72 = 10.67, rounded).
  EXPECT_EQ(Form1->FontHeight(), -11);
  EXPECT_TRUE(static_cast<bool>(Form1->OnClose));
}

// Compares whole name lists, so a missing, extra or swapped control fails. Order matters because
// the full-size pictures overlap.
TEST_F(Description, ControlsAreMadeInStackingOrder) {
  std::vector<std::string> names;
  for (TControl* control : Form1->Controls()) {
    names.push_back(control->Name());
  }
  std::vector<std::string> expected;
  for (int i = 1; i <= 19; ++i) {
    expected.push_back("Image" + std::to_string(i));
  }
  for (const char* name :
       {"Button1", "Button2", "Button3", "Button4", "Memo1", "Memo2", "ProgressBar1"}) {
    expected.push_back(name);
  }
  EXPECT_EQ(names, expected);

  // Timers are components, not controls, and come last.
  std::vector<std::string> components;
  for (int i = 0; i < Form1->ComponentCount(); ++i) {
    components.push_back(Form1->Components(i)->Name());
  }
  // The control list is extended only after it was compared: 19 pictures and 7 windowed controls
  // make 26 names, the timers bring the components to 29.
  expected.insert(expected.end(), {"Timer1", "Timer2", "Timer3"});
  EXPECT_EQ(components, expected);
}

TEST_F(Description, PicturesHaveTheirPlacesAndSettings) {
  for (const PictureCase& c : Pictures) {
    SCOPED_TRACE(c.name);
    auto* image = dynamic_cast<TImage*>(Form1->FindComponent(c.name));
    // Null for a missing component and for one of another kind alike. The assertion ends the test
    // here, so later rows stay unchecked until this one passes.
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Left(), c.left);
    EXPECT_EQ(image->Top(), c.top);
    EXPECT_EQ(image->Width(), c.width);
    EXPECT_EQ(image->Height(), c.height);
    EXPECT_TRUE(image->AutoSize);
    EXPECT_EQ(image->Center, c.center);
    EXPECT_EQ(image->Stretch, c.stretch);
    EXPECT_EQ(image->Transparent, c.transparent);
    EXPECT_EQ(image->PictureName(), std::string(c.name) + ".png");
    // The control's own columns again: with AutoSize on, control and picture agree in size, so a
    // picture file of another size needs its row changed too.
    EXPECT_EQ(image->PictureWidth(), c.width);
    EXPECT_EQ(image->PictureHeight(), c.height);
  }
}

TEST_F(Description, FieldsReferToTheControlsOfTheirNames) {
  // Built inside the test because it copies the form's pointers, which exist only after SetUp()
  // has created the window.
  const std::vector<std::pair<TComponent*, const char*>> fields = {
      {Form1->Button1, "Button1"}, {Form1->Button2, "Button2"},
      {Form1->Button3, "Button3"}, {Form1->Button4, "Button4"},
      {Form1->Memo1, "Memo1"},     {Form1->Memo2, "Memo2"},
      {Form1->Image1, "Image1"},   {Form1->Image2, "Image2"},
      {Form1->Image3, "Image3"},   {Form1->Image4, "Image4"},
      {Form1->Image5, "Image5"},   {Form1->Timer1, "Timer1"},
      {Form1->Image6, "Image6"},   {Form1->Image7, "Image7"},
      {Form1->Image8, "Image8"},   {Form1->Image9, "Image9"},
      {Form1->Image10, "Image10"}, {Form1->Image11, "Image11"},
      {Form1->Image12, "Image12"}, {Form1->Timer2, "Timer2"},
      {Form1->Timer3, "Timer3"},   {Form1->ProgressBar1, "ProgressBar1"},
      {Form1->Image13, "Image13"}, {Form1->Image14, "Image14"},
      {Form1->Image15, "Image15"}, {Form1->Image16, "Image16"},
      {Form1->Image17, "Image17"}, {Form1->Image18, "Image18"},
      {Form1->Image19, "Image19"},
  };
  for (const auto& [field, name] : fields) {
    // Without this check a null field would equal the null of a failed lookup, and the pair would
    // pass.
    ASSERT_NE(field, nullptr) << name;
    EXPECT_EQ(field, Form1->FindComponent(name)) << name;
  }
}

TEST_F(Description, WindowedControlsHaveTheirPlacesAndSettings) {
  for (const WindowedCase& c : Windowed) {
    SCOPED_TRACE(c.name);
    // Cast to the common base only, since the rows mix buttons, memos and a progress bar.
    auto* control = dynamic_cast<TControl*>(Form1->FindComponent(c.name));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->Left(), c.left);
    EXPECT_EQ(control->Top(), c.top);
    EXPECT_EQ(control->Width(), c.width);
    EXPECT_EQ(control->Height(), c.height);
    // Button3 is the one row expected visible, and that holds because the fixture starts on the
    // ready screen.
    EXPECT_EQ(control->Visible(), c.visible);
    EXPECT_EQ(control->TabOrder(), c.tabOrder);
  }
  EXPECT_EQ(Form1->Button1->Caption(), "connect");
  EXPECT_EQ(Form1->Button2->Caption(), "disconnect");
  EXPECT_EQ(Form1->Button3->Caption(), "Update");
  EXPECT_EQ(Form1->Button4->Caption(), "mode");
  for (TButton* button : {Form1->Button1, Form1->Button2, Form1->Button3, Form1->Button4}) {
    // Shows only that some handler is bound; the tests further down show which one, by its effect.
    EXPECT_TRUE(static_cast<bool>(button->OnClick)) << button->Name();
  }
  EXPECT_EQ(Form1->Memo1->ScrollBars, TScrollStyle::ssBoth);
  EXPECT_EQ(Form1->Memo2->ScrollBars, TScrollStyle::ssNone);
  EXPECT_GT(Form1->Memo1->Lines()->Count(), 0) << "the firmware image travels in Memo1";
  EXPECT_EQ(Form1->ProgressBar1->Min(), 0);
  EXPECT_EQ(Form1->ProgressBar1->Max(), 550);
}

// The tests below that wait for a timer rely on these intervals: 4001 ms of running is just enough
// for Timer2's 4000.
TEST_F(Description, TimersHaveTheirIntervalsAndHandlers) {
  struct TimerCase {
    TTimer* timer;
    std::uint32_t interval;
  };
  // Timer1 is not running on the ready screen; the others run only when a run has ended.
  for (const TimerCase& c : {TimerCase{Form1->Timer1, 200}, TimerCase{Form1->Timer2, 4000},
                             TimerCase{Form1->Timer3, 5000}}) {
    SCOPED_TRACE(c.timer->Name());
    EXPECT_EQ(c.timer->Interval(), c.interval);
    EXPECT_FALSE(c.timer->Enabled());
    EXPECT_TRUE(static_cast<bool>(c.timer->OnTimer));
  }
}

// Each handler is bound to its own control: the bindings are told apart by what they do.
TEST_F(Description, Timer1IsBoundToTheAnimationTick) {
  StartAnimation(7, 4, 100);
  // One millisecond past 100, enough for a single step. Scenes() leaves out Image1 and the
  // banners, so Image7 must be the sole scene picture.
  d().RunFor(101);
  EXPECT_EQ(Scenes(), Names{"Image7"});
}

// ShowFailureScreen() enables Timer2 itself, so no update run is needed. The bootloader is still
// plugged in, which makes the ready screen the idle screen to return to. The timer must also be
// off afterwards, or it would fire again every 4000 ms.
TEST_F(Description, Timer2IsBoundToTheReturnToTheIdleScreen) {
  ShowFailureScreen();
  d().RunFor(4001);
  EXPECT_EQ(d().Visible(), ReadyScreen);
  EXPECT_FALSE(Form1->Timer2->Enabled());
}

TEST_F(Description, Button2IsBoundToDisconnect) {
  d().Click("Button2");
  // Disconnecting leaves INVALID_HANDLE_VALUE, whereas closing the window leaves nullptr; the two
  // values tell the handlers apart.
  EXPECT_EQ(DeviceHandle, win::INVALID_HANDLE_VALUE);
}

TEST_F(Description, Button1IsBoundToTheHandshake) {
  d().Click("Button1");
  EXPECT_TRUE(ProtocolState.Connected);
  // The flag alone is the window's view; the packet count confirms that the bootloader really was
  // spoken to.
  EXPECT_GT(d().ControllerStatsOf("boot").packetsReceived, 0);
}

TEST_F(Description, Button3IsBoundToTheUpdateRun) {
  d().Click("Button3");
  // Checked without running the clock further: the run is over when the click returns, its result
  // is still to be shown and the handle is already given up.
  EXPECT_TRUE(ResultPending);
  EXPECT_EQ(DeviceHandle, win::INVALID_HANDLE_VALUE);
}

TEST_F(Description, OnCloseIsBoundToFormClose) {
  d().Close();
  EXPECT_EQ(DeviceHandle, nullptr);
  EXPECT_EQ(OpenDeviceHandles(), 0);
}

// Has no SetUp() of its own, because its test needs a controller in normal mode in place of the
// bootloader.
class PadDescription : public UpdaterWindow {};

TEST_F(PadDescription, Button4IsBoundToTheModeRequest) {
  d().PlugController(PadInNormalMode(), "pad");
  StartUpdater();
  // Button4 is hidden, but the driver clicks by name and reaches it all the same. The count is
  // taken on the controller's side and must be exactly one request.
  d().Click("Button4");
  EXPECT_EQ(d().ControllerStatsOf("pad").modeRequests, 1);
}

}  // namespace
