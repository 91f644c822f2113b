// The message loop's rules: posted messages first and in order, a timer tick only when nothing
// else waits, one pending tick per timer, the countdown rules of starting and re-timing a timer,
// idling up to the next due tick, and all of it across the wrap of the tick count.
#include <gtest/gtest.h>

#include "platform/widgets/application.h"
#include "tests/widgets/widget_fixture.h"

namespace widgets_test {
namespace {

using Strings = std::vector<std::string>;

class LoopTest : public WidgetTest {
 protected:
  void SetUp() override {
    TTestForm::RegisterDescription();
    app->CreateForm(TestForm);
    form = TestForm;
    app->ShowMainForm();
  }
  // Tick times as milliseconds since the test began.
  std::vector<win::DWORD> TickOffsets() const {
    std::vector<win::DWORD> offsets;
    for (win::DWORD tick : form->tickTimes) {
      offsets.push_back(tick - kStartTick);
    }
    return offsets;
  }
  void PostUser(win::UINT offset) { app->Post(form->Handle(), win::WM_USER + offset, 0, 0); }
  std::string UserEvent(win::UINT offset) {
    return "message " + std::to_string(win::WM_USER + offset);
  }

  TTestForm* form = nullptr;
};

TEST_F(LoopTest, TicksFallDueEveryIntervalFromTheStartAcrossTheWrap) {
  form->TimerA->SetEnabled(true);
  app->RunFor(199);
  EXPECT_TRUE(form->tickTimes.empty());
  app->RunFor(1001);
  EXPECT_EQ(TickOffsets(), (std::vector<win::DWORD>{200, 400, 600, 800, 1000, 1200}));
  // The tick count wrapped between the second and third tick (it started 500 ms below it).
  EXPECT_GT(form->tickTimes[1], form->tickTimes[2]);
  // An idle loop jumps straight to each due tick.
  EXPECT_EQ(world.Now(), kStartTick + 1200);
}

TEST_F(LoopTest, PostedMessagesGoFirstInOrderThenOneTickAtATime) {
  form->TimerA->SetEnabled(true);
  form->TimerB->SetEnabled(true);
  world.Sleep(300);  // both timers are due now
  PostUser(1);
  PostUser(2);
  app->PostClick(*form->ButtonA);

  ASSERT_TRUE(app->HandleMessage());
  ASSERT_TRUE(app->HandleMessage());
  ASSERT_TRUE(app->HandleMessage());
  EXPECT_EQ(form->events, (Strings{UserEvent(1), UserEvent(2), "click ButtonA"}));

  // A message posted now still overtakes the ticks that are already pending.
  PostUser(3);
  ASSERT_TRUE(app->HandleMessage());
  ASSERT_TRUE(app->HandleMessage());
  ASSERT_TRUE(app->HandleMessage());
  EXPECT_FALSE(app->HandleMessage());
  EXPECT_EQ(form->events, (Strings{UserEvent(1), UserEvent(2), "click ButtonA", UserEvent(3),
                                   "tick TimerA", "tick TimerB"}));
}

TEST_F(LoopTest, ALongBlockLeavesOneTickAndTheNextAtTheNextMultiple) {
  form->TimerA->SetEnabled(true);
  world.Sleep(1050);  // five intervals went by without pumping
  app->ProcessMessages();
  EXPECT_EQ(form->events, (Strings{"tick TimerA"}));
  EXPECT_EQ(app->NextTickIn(), 150u);
  app->RunFor(150);
  EXPECT_EQ(TickOffsets(), (std::vector<win::DWORD>{1050, 1200}));
}

TEST_F(LoopTest, ABlockInsideAHandlerLeavesOneTick) {
  form->TimerA->SetEnabled(true);
  form->ButtonA->OnClick = [](TObject*) { win::Sleep(1000); };
  app->PostClick(*form->ButtonA);
  app->RunFor(1100);
  EXPECT_EQ(TickOffsets(), (std::vector<win::DWORD>{1000}));
  app->RunFor(100);
  EXPECT_EQ(TickOffsets(), (std::vector<win::DWORD>{1000, 1200}));
}

struct RestartCase {
  const char* what;
  void (*change)(TTimer&);
  win::DWORD firstTick;  // ms since the test began; the change happens at 150
};
void PrintTo(const RestartCase& c, std::ostream* os) {
  *os << c.what;
}

class TimerRestartTest : public LoopTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(TimerRestartTest, ChangeAt150) {
  form->TimerA->SetEnabled(true);  // interval 200, started at 0
  app->RunFor(150);
  GetParam().change(*form->TimerA);
  app->RunFor(500);
  ASSERT_FALSE(form->tickTimes.empty());
  EXPECT_EQ(TickOffsets().front(), GetParam().firstTick) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Countdown, TimerRestartTest,
    ::testing::Values(RestartCase{"enabling a running timer keeps its countdown",
                                  [](TTimer& t) { t.SetEnabled(true); }, 200},
                      RestartCase{"the interval it already has keeps its countdown",
                                  [](TTimer& t) { t.SetInterval(200); }, 200},
                      RestartCase{"a changed interval starts a new countdown",
                                  [](TTimer& t) { t.SetInterval(300); }, 450},
                      RestartCase{"stopping and starting again starts a new countdown",
                                  [](TTimer& t) {
                                    t.SetEnabled(false);
                                    t.SetEnabled(true);
                                  },
                                  350}));

TEST_F(LoopTest, DisablingDropsThePendingTick) {
  form->TimerA->SetEnabled(true);
  world.Sleep(250);
  app->Post(form->Handle(), win::WM_USER, 0, 0);
  ASSERT_TRUE(app->HandleMessage());  // the tick is pending behind this message
  ASSERT_TRUE(form->TimerA->TickPending());
  form->TimerA->SetEnabled(false);
  EXPECT_FALSE(app->HandleMessage());
  form->TimerA->SetEnabled(true);  // a new countdown from 250, no tick left over
  EXPECT_FALSE(app->HandleMessage());
  app->RunFor(300);
  EXPECT_EQ(TickOffsets(), (std::vector<win::DWORD>{450}));
}

TEST_F(LoopTest, ChangingTheIntervalDropsThePendingTick) {
  form->TimerA->SetEnabled(true);
  world.Sleep(250);
  app->Post(form->Handle(), win::WM_USER, 0, 0);
  ASSERT_TRUE(app->HandleMessage());
  form->TimerA->SetInterval(100);
  EXPECT_FALSE(app->HandleMessage());
  app->RunFor(100);
  EXPECT_EQ(TickOffsets(), (std::vector<win::DWORD>{350}));
}

TEST_F(LoopTest, ATimerWithoutIntervalNeverTicksNorWakesTheLoop) {
  form->TimerA->SetInterval(0);
  form->TimerA->SetEnabled(true);
  EXPECT_EQ(app->NextTickIn(), win::INFINITE);
  form->TimerB->SetEnabled(true);
  app->RunFor(1000);
  EXPECT_EQ(form->events, (Strings{"tick TimerB", "tick TimerB", "tick TimerB"}));
}

TEST_F(LoopTest, TimersOfEqualDueTimeTickInCreationOrder) {
  form->TimerB->SetInterval(200);
  form->TimerB->SetEnabled(true);
  form->TimerA->SetEnabled(true);
  app->RunFor(400);
  EXPECT_EQ(form->events, (Strings{"tick TimerA", "tick TimerB", "tick TimerA", "tick TimerB"}));
}

TEST_F(LoopTest, IdleWaitsNoLongerThanTheNextTickOrItsLimit) {
  form->TimerA->SetEnabled(true);
  app->Idle(50);
  EXPECT_EQ(Elapsed(), 50u);
  app->Idle();
  EXPECT_EQ(Elapsed(), 200u);
  // With a message waiting there is nothing to wait for.
  PostUser(0);
  app->Idle();
  EXPECT_EQ(Elapsed(), 200u);
}

TEST_F(LoopTest, WorldEventsDuringIdleQueueAndAreHandledBeforeDueTicks) {
  form->TimerA->SetEnabled(true);
  // A notification raised at 200, the moment the tick falls due, goes first.
  world.At(kStartTick + 200, [this] {
    win::CurrentMessageSink()->PostMessageBytes(form->Handle(), win::WM_USER + 7, 0, nullptr, 0);
  });
  app->RunFor(200);
  EXPECT_EQ(form->events, (Strings{UserEvent(7), "tick TimerA"}));
}

TEST_F(LoopTest, RunForHandlesEverythingDueByItsEndAndStopsThere) {
  form->TimerA->SetEnabled(true);
  app->RunFor(600);
  EXPECT_EQ(form->tickTimes.size(), 3u);
  EXPECT_EQ(Elapsed(), 600u);
}

class RepaintCounter : public ApplicationObserver {
 public:
  void OnRepaintMoment(TForm& form) override { moments.push_back(&form); }
  std::vector<TForm*> moments;
};

TEST_F(LoopTest, RepaintMomentsFollowHandledMessagesProcessMessagesAndUpdate) {
  RepaintCounter counter;
  app->AddObserver(&counter);
  PostUser(1);
  PostUser(2);
  EXPECT_TRUE(app->HandleMessage());
  EXPECT_EQ(counter.moments.size(), 1u);
  app->ProcessMessages();  // one for the message, one for ProcessMessages itself
  EXPECT_EQ(counter.moments.size(), 3u);
  app->ProcessMessages();
  EXPECT_EQ(counter.moments.size(), 4u);
  EXPECT_FALSE(app->HandleMessage());
  EXPECT_EQ(counter.moments.size(), 4u);
  form->Update();
  EXPECT_EQ(counter.moments.size(), 5u);
  EXPECT_EQ(counter.moments.back(), form);
  app->RemoveObserver(&counter);
}

TEST_F(LoopTest, AHandlerThatPumpsDoesNotRunTheSameMessageTwice) {
  form->ButtonA->OnClick = [this](TObject*) {
    form->events.push_back("click ButtonA");
    app->ProcessMessages();
  };
  app->PostClick(*form->ButtonA);
  PostUser(1);
  app->ProcessMessages();
  EXPECT_EQ(form->events, (Strings{"click ButtonA", UserEvent(1)}));
}

TEST_F(LoopTest, AnExceptionInAHandlerIsShownAndTheLoopGoesOn) {
  form->ButtonA->OnClick = [](TObject*) { throw Exception("Handler failed"); };
  app->PostClick(*form->ButtonA);
  app->PostClick(*form->ButtonB);
  app->ProcessMessages();
  EXPECT_EQ(windows.Exceptions(), (Strings{"Handler failed"}));
  EXPECT_EQ(form->events, (Strings{"click ButtonB"}));
}

}  // namespace
}  // namespace widgets_test
