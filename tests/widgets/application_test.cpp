// The application object and its forms: creating the main form, showing it, closing it, clicks,
// device notifications with their records, the progress observer and what the window system is
// told.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/widgets/application.h"
#include "platform/widgets/resources.h"
#include "tests/widgets/widget_fixture.h"

namespace widgets_test {
namespace {

using Strings = std::vector<std::string>;

class ApplicationTest : public WidgetTest {
 protected:
  // Runs before each test body, so a test can create a TTestForm at once without registering its
  // description itself.
  ApplicationTest() { TTestForm::RegisterDescription(); }
};

// Looks at the global reference while its constructor runs.
class TWatchingForm : public TTestForm {
 public:
  // Static, because the constructor has to read the very variable the test hands to CreateForm,
  // and it has no other way to reach it.
  static TWatchingForm* Reference;
  static TWatchingForm* SeenInConstructor;
  // Copies the reference as it stands during construction. Had CreateForm assigned it only after
  // the constructor returned, SeenInConstructor would stay null and the test would fail.
  explicit TWatchingForm(TComponent* owner) : TTestForm(owner) { SeenInConstructor = Reference; }
};
TWatchingForm* TWatchingForm::Reference = nullptr;
TWatchingForm* TWatchingForm::SeenInConstructor = nullptr;

TEST_F(ApplicationTest, CreateFormSetsTheReferenceBeforeTheConstructorRuns) {
  app->CreateForm(TWatchingForm::Reference);
  ASSERT_NE(TWatchingForm::Reference, nullptr);
  EXPECT_EQ(TWatchingForm::SeenInConstructor, TWatchingForm::Reference);
  EXPECT_EQ(app->MainForm(), TWatchingForm::Reference);
  EXPECT_EQ(TWatchingForm::Reference->Owner(), app);

  // Later forms are not the main form.
  TTestForm* second = nullptr;
  app->CreateForm(second);
  EXPECT_EQ(app->MainForm(), TWatchingForm::Reference);
}

// Names its description but does not register it: the test does that before it calls CreateForm,
// so the failure comes from the description's content and not from its absence.
class TBrokenForm : public TForm {
 public:
  explicit TBrokenForm(TComponent* owner) : TForm(owner, "Broken.form", {}) {}
};

TEST_F(ApplicationTest, AFormThatCannotBeBuiltLeavesNoReferenceAndNoMainForm) {
  RegisterEmbeddedResource("Broken.form", std::string("form B: TB\nX: TButton OnClick=None\n"));
  TBrokenForm* broken = nullptr;
  // The reference is set before the constructor runs, so a constructor that throws must have it
  // put back to null, or the caller would keep a pointer to a form that no longer exists. The
  // component count below shows that the application does not keep the half-built form either.
  EXPECT_THROW(app->CreateForm(broken), Exception);
  EXPECT_EQ(broken, nullptr);
  EXPECT_EQ(app->MainForm(), nullptr);
  EXPECT_EQ(app->ComponentCount(), 0);
}

TEST_F(ApplicationTest, RunShowsTheMainFormAndEndsWhenItCloses) {
  app->CreateForm(TestForm);
  EXPECT_FALSE(TestForm->Showing());
  // Scheduled before Run, because Run does not return until the loop has ended; the close is what
  // ends it.
  world.At(kStartTick + 1000, [this] { windows.QueueClose(*TestForm); });
  TestForm->TimerA->SetEnabled(true);  // keeps the loop waking until the close comes
  app->Run();
  EXPECT_TRUE(app->Terminated());
  EXPECT_FALSE(TestForm->Showing());
  EXPECT_TRUE(windows.ShownForms().empty());
  EXPECT_EQ(Elapsed(), 1000u);
  EXPECT_EQ(TestForm->events.back(), "close");
  EXPECT_EQ(TestForm->tickTimes.size(), 4u);  // 200 .. 800; the close at 1000 goes first
}

// The answer the form gives in its close handler, and whether the main form then goes away and
// takes the application with it.
struct CloseCase {
  TCloseAction answer;
  bool closes;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CloseCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const CloseCase& c, std::ostream* os) {
  *os << "action " << static_cast<int>(c.answer);
}

class CloseTest : public ApplicationTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, CloseRunsOnCloseAndEndsTheApplicationUnlessRefused) {
  app->CreateForm(TestForm);
  app->ShowMainForm();
  TestForm->closeAnswer = GetParam().answer;
  // Post only queues the message; the close handler runs in ProcessMessages, so the answer has to
  // be set before that.
  app->Post(TestForm->Handle(), win::WM_CLOSE, 0, 0);
  app->ProcessMessages();
  // Holds for the refused close too: the handler must run to give its answer, and only then is it
  // known whether the form stays.
  EXPECT_EQ(TestForm->events, (Strings{"close"}));
  EXPECT_EQ(app->Terminated(), GetParam().closes);
  EXPECT_EQ(TestForm->Showing(), !GetParam().closes);
}

// Only caNone refuses. For the main form even caMinimize hides the form and ends the application.
INSTANTIATE_TEST_SUITE_P(Actions, CloseTest,
                         ::testing::Values(CloseCase{TCloseAction::caHide, true},
                                           CloseCase{TCloseAction::caFree, true},
                                           CloseCase{TCloseAction::caMinimize, true},
                                           CloseCase{TCloseAction::caNone, false}));

TEST_F(ApplicationTest, ClosingAFormThatIsNotTheMainFormLeavesTheApplicationRunning) {
  TTestForm* second = nullptr;
  app->CreateForm(TestForm);
  app->CreateForm(second);
  second->Show();
  second->Close();
  EXPECT_EQ(second->events, (Strings{"close"}));
  EXPECT_FALSE(second->Showing());
  EXPECT_FALSE(app->Terminated());
}

TEST_F(ApplicationTest, ClicksArriveThroughTheQueueInOrderHiddenButtonsIncluded) {
  app->CreateForm(TestForm);
  app->ShowMainForm();
  // A precondition: with a visible ButtonB the test would say nothing about hidden buttons.
  ASSERT_FALSE(TestForm->ButtonB->Visible());
  // ButtonB is clicked first and yet arrives second, so the expected order shows which way each
  // click took and not merely the order of these two calls.
  windows.QueueClick(*TestForm->ButtonB);
  app->PostClick(*TestForm->ButtonA);
  EXPECT_TRUE(TestForm->events.empty());  // nothing happens until the thread pumps
  app->ProcessMessages();
  // Input from the window system is moved into the queue when the loop pumps, after what was
  // posted before.
  EXPECT_EQ(TestForm->events, (Strings{"click ButtonA", "click ButtonB"}));
}

TEST_F(ApplicationTest, ACommandNamingAnotherFormsButtonOrNoButtonClicksNothing) {
  TTestForm* second = nullptr;
  app->CreateForm(TestForm);
  app->CreateForm(second);
  // WM_COMMAND carries the control in LParam. The three values are a real button of the wrong
  // form, a control that is no button, and a number that is no pointer at all, so the value must
  // be matched against the form's own buttons before anything is read through it.
  app->Post(TestForm->Handle(), win::WM_COMMAND, 0, reinterpret_cast<win::LPARAM>(second->ButtonA));
  app->Post(TestForm->Handle(), win::WM_COMMAND, 0, reinterpret_cast<win::LPARAM>(TestForm->Bar));
  app->Post(TestForm->Handle(), win::WM_COMMAND, 0, 12345);
  app->ProcessMessages();
  EXPECT_TRUE(TestForm->events.empty());
  EXPECT_TRUE(second->events.empty());
  // All three messages did reach the form, so they were ignored there and not lost on the way.
  EXPECT_EQ(TestForm->messages.size(), 3u);
}

TEST_F(ApplicationTest, ANotificationCarriesACopyOfItsRecordMadeWhenItWasPosted) {
  app->CreateForm(TestForm);
  ASSERT_EQ(win::CurrentMessageSink(), app);

  // The 16 bytes beyond the structure make room for the path, which runs on past the structure's
  // end; the size in the header counts them too.
  std::vector<std::uint8_t> record(sizeof(win::DEV_BROADCAST_DEVICEINTERFACE_A) + 16, 0);
  win::DEV_BROADCAST_HDR header{static_cast<win::DWORD>(record.size()),
                                win::DBT_DEVTYP_DEVICEINTERFACE, 0};
  std::memcpy(record.data(), &header, sizeof header);
  // The name starts at 28: three 4-byte fields make 12, and the 16-byte class GUID follows. The
  // path has 9 characters and its terminator, so 10 bytes are copied, ending at 38, inside the
  // record.
  std::memcpy(record.data() + 28, "\\\\?\\hid#x", 10);
  // Kept for the comparison at the end, since the record itself is overwritten before the message
  // is handled.
  const std::vector<std::uint8_t> original = record;

  win::CurrentMessageSink()->PostMessageBytes(TestForm->Handle(), win::WM_DEVICECHANGE,
                                              win::DBT_DEVICEARRIVAL, record.data(), record.size());
  // The sender's record changes (or goes) before the message is handled.
  std::fill(record.begin(), record.end(), 0xEE);
  app->ProcessMessages();

  ASSERT_EQ(TestForm->messages.size(), 1u);
  EXPECT_EQ(TestForm->messages[0].Msg, win::WM_DEVICECHANGE);
  EXPECT_EQ(TestForm->messages[0].WParam, win::DBT_DEVICEARRIVAL);
  // Overwriting the vector does not move its storage, so this still compares with the address the
  // sender passed: the form was given a different block.
  EXPECT_NE(TestForm->messages[0].LParam, reinterpret_cast<win::LPARAM>(record.data()));
  ASSERT_EQ(TestForm->records.size(), 1u);
  EXPECT_EQ(TestForm->records[0], original);
}

TEST_F(ApplicationTest, ANotificationWithoutRecordHasNullLParam) {
  app->CreateForm(TestForm);
  app->PostMessageBytes(TestForm->Handle(), win::WM_DEVICECHANGE, win::DBT_DEVNODES_CHANGED,
                        nullptr, 0);
  app->ProcessMessages();
  ASSERT_EQ(TestForm->messages.size(), 1u);
  EXPECT_EQ(TestForm->messages[0].LParam, 0);
}

TEST_F(ApplicationTest, ABroadcastReachesEveryFormWithAWindowAndOthersOnlyTheirOwn) {
  TTestForm* second = nullptr;
  TTestForm* third = nullptr;  // never asked for its window
  app->CreateForm(TestForm);
  app->CreateForm(second);
  app->CreateForm(third);
  // Handle() makes the window on first use, so this line also gives the first two forms the
  // windows that the broadcast needs. The third form is left without one on purpose.
  ASSERT_NE(TestForm->Handle(), second->Handle());
  win::DEV_BROADCAST_HDR volume{sizeof(win::DEV_BROADCAST_HDR), win::DBT_DEVTYP_VOLUME, 0};
  // A null window handle makes this a broadcast.
  app->PostMessageBytes(nullptr, win::WM_DEVICECHANGE, win::DBT_DEVICEARRIVAL, &volume,
                        sizeof volume);
  app->Post(second->Handle(), win::WM_USER, 0, 0);
  app->ProcessMessages();
  EXPECT_EQ(TestForm->records.size(), 1u);
  EXPECT_EQ(TestForm->messages.size(), 1u);
  EXPECT_EQ(second->records.size(), 1u);
  // The broadcast and the WM_USER posted to this window alone; TestForm got only the first.
  EXPECT_EQ(second->messages.size(), 2u);
  EXPECT_TRUE(third->messages.empty());
}

TEST_F(ApplicationTest, MessagesForADestroyedFormAreDropped) {
  TTestForm* second = nullptr;
  app->CreateForm(TestForm);
  app->CreateForm(second);
  // Taken while the form lives. The message is still queued when the form is deleted, so delivery
  // must look the handle up again and find nothing.
  win::HWND gone = second->Handle();
  app->Post(gone, win::WM_USER, 0, 0);
  delete second;
  EXPECT_EQ(FindFormByHandle(gone), nullptr);
  EXPECT_EQ(FindFormByHandle(TestForm->Handle()), TestForm);
  app->ProcessMessages();
  EXPECT_TRUE(TestForm->messages.empty());
}

// Keeps the bar and the value of each call at the same index in two lists.
class ProgressRecorder : public ApplicationObserver {
 public:
  void OnProgressSet(TProgressBar& bar, int position) override {
    bars.push_back(&bar);
    positions.push_back(position);
  }
  std::vector<TProgressBar*> bars;
  std::vector<int> positions;
};

TEST_F(ApplicationTest, TheProgressObserverSeesEveryAssignment) {
  app->CreateForm(TestForm);
  ProgressRecorder recorder;
  app->AddObserver(&recorder);
  for (int position : {1, 2, 2, 2, 539, 600, -3}) {
    TestForm->Bar->SetPosition(position);
  }
  // The observer gets the value as assigned, repeats and out-of-range values included: 2 comes
  // three times, and 600 and -3 come unclamped.
  EXPECT_EQ(recorder.positions, (std::vector<int>{1, 2, 2, 2, 539, 600, -3}));
  EXPECT_EQ(recorder.bars, std::vector<TProgressBar*>(7, TestForm->Bar));
  // The bar itself keeps within its range.
  EXPECT_EQ(TestForm->Bar->Position(), 0);
  // The upper end: 600 is cut to 550, as -3 was raised to 0 above. This is the eighth assignment
  // told; the one after RemoveObserver must not become a ninth.
  TestForm->Bar->SetPosition(600);
  EXPECT_EQ(TestForm->Bar->Position(), 550);
  app->RemoveObserver(&recorder);
  TestForm->Bar->SetPosition(3);
  EXPECT_EQ(recorder.positions.size(), 8u);
}

// An observer that, the first time it is told, takes one observer away, brings another and takes
// itself away.
class RearrangingObserver : public ApplicationObserver {
 public:
  RearrangingObserver(TApplication& app, ApplicationObserver& leaving, ApplicationObserver& coming)
      : app_(app), leaving_(leaving), coming_(coming) {}
  void OnProgressSet(TProgressBar&, int) override {
    ++told;
    // The leaving observer was added after this one, so its turn in the current round is still to
    // come when it is removed.
    app_.RemoveObserver(&leaving_);
    app_.AddObserver(&coming_);
    // Removes itself from inside its own call, so the round has to go on correctly after its
    // current entry is gone; told stays at 1 from then on.
    app_.RemoveObserver(this);
  }
  int told = 0;

 private:
  TApplication& app_;
  ApplicationObserver& leaving_;
  ApplicationObserver& coming_;
};

TEST_F(ApplicationTest, ObserversMayComeAndGoWhileTheyAreTold) {
  app->CreateForm(TestForm);
  ProgressRecorder first, leaving, coming;
  RearrangingObserver rearranging(*app, leaving, coming);
  // The order of adding matters: first is told before the rearrangement, and leaving would be told
  // after it.
  app->AddObserver(&first);
  app->AddObserver(&rearranging);
  app->AddObserver(&leaving);
  TestForm->Bar->SetPosition(1);
  // Taken away while the others were told: not told; brought meanwhile: told from the next time.
  EXPECT_EQ(first.positions, (std::vector<int>{1}));
  EXPECT_EQ(rearranging.told, 1);
  EXPECT_TRUE(leaving.positions.empty());
  EXPECT_TRUE(coming.positions.empty());
  TestForm->Bar->SetPosition(2);
  EXPECT_EQ(first.positions, (std::vector<int>{1, 2}));
  EXPECT_EQ(rearranging.told, 1);
  EXPECT_TRUE(leaving.positions.empty());
  EXPECT_EQ(coming.positions, (std::vector<int>{2}));
  // One taken away can come back.
  app->AddObserver(&leaving);
  TestForm->Bar->SetPosition(3);
  EXPECT_EQ(leaving.positions, (std::vector<int>{3}));
  app->RemoveObserver(&first);
  app->RemoveObserver(&coming);
  app->RemoveObserver(&leaving);
  TestForm->Bar->SetPosition(4);
  // The rearranging observer had already removed itself, so after these three removals nobody
  // hears of the 4.
  EXPECT_EQ(first.positions, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(coming.positions, (std::vector<int>{2, 3}));
}

TEST_F(ApplicationTest, TheWindowSystemHearsOfVisibleChangesOnceTheWindowExists) {
  app->CreateForm(TestForm);
  EXPECT_EQ(windows.WindowsCreated(), 0);
  TestForm->ButtonA->Hide();  // no window yet: nothing to tell
  EXPECT_EQ(windows.ControlChanges(), 0);

  win::HWND hwnd = TestForm->Handle();
  EXPECT_EQ(TestForm->Handle(), hwnd);  // made once
  EXPECT_EQ(windows.WindowsCreated(), 1);

  TestForm->ButtonA->Show();
  TestForm->ButtonA->Show();  // no change, nothing to tell
  TestForm->ButtonA->SetEnabled(false);
  TestForm->ButtonA->SetCaption("Again");
  TestForm->Bar->SetPosition(10);
  TestForm->Bar->SetPosition(10);
  // Four real changes: shown again, disabled, new caption, position 10. The second Show and the
  // second 10 change nothing and are not counted, although a progress observer would be told of
  // both assignments.
  EXPECT_EQ(windows.ControlChanges(), 4);
  TestForm->SetCaption("updater");
  EXPECT_EQ(windows.FormChanges(), 1);
}

TEST_F(ApplicationTest, NothingRepaintsBeforeTheMainFormShows) {
  app->CreateForm(TestForm);
  // Both Update and pumping the queue must paint nothing while the main form is not shown.
  TestForm->Update();
  app->ProcessMessages();
  EXPECT_EQ(windows.Repaints(), 0);
  app->ShowMainForm();
  EXPECT_EQ(windows.Repaints(), 1);  // shown: painted once
  EXPECT_EQ(windows.ShownForms(), std::vector<TForm*>{TestForm});
  TestForm->Update();
  // Once the form is shown, Update paints at once, without pumping messages.
  EXPECT_EQ(windows.Repaints(), 2);
}

TEST_F(ApplicationTest, ShowExceptionGoesToTheWindowSystem) {
  app->ShowException(Exception("Out of paper"));
  // An empty message is passed on as well, not swallowed.
  app->ShowException(Exception(""));
  EXPECT_EQ(windows.Exceptions(), (Strings{"Out of paper", ""}));
}

TEST_F(ApplicationTest, TheApplicationIsTheOneApplicationUntilItGoes) {
  EXPECT_EQ(Application, app);
  delete app;
  // The pointer belongs to the fixture and outlives this test body, so it must not be left
  // pointing at the deleted application.
  app = nullptr;
  EXPECT_EQ(Application, nullptr);
  // The application was also the message sink; a sender that asks after its end finds null and no
  // dangling pointer.
  EXPECT_EQ(win::CurrentMessageSink(), nullptr);
}

}  // namespace
}  // namespace widgets_test
