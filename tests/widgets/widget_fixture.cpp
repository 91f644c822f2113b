/*
 * Builds the small form that widget tests drive and records what reaches it. The form's layout is
 * text registered under "Test.form"; the event names in that text are the keys of the handler
 * table, so the two must change together. Registration has to come before construction, which
 * loads the form by that name. Handlers and Dispatch append to one shared event list, which
 * therefore shows their relative order.
 */
#include "tests/widgets/widget_fixture.h"

#include <cstring>

#include "platform/widgets/resources.h"

namespace widgets_test {

TTestForm* TestForm = nullptr;

std::vector<std::uint8_t> PngHeader(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                   0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  for (std::uint32_t value : {width, height}) {
    // Highest byte first, as PNG stores integers: 320 (0x140) becomes 0, 0, 1, 64.
    for (int shift = 24; shift >= 0; shift -= 8) {
      png.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  // Five fields complete the 13 bytes IHDR declares (4 + 4 + 5); the CRC stays zero, not computed.
  png.insert(png.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});  // depth, colour type, ..., CRC
  return png;
}

void TTestForm::RegisterDescription() {
  RegisterEmbeddedResource("Test.form", std::string(R"(# a small window
form TestForm: TTestForm Left=10 Top=20 ClientWidth=320 ClientHeight=240 OnClose=FormClose
Back: TImage Left=0 Top=0 Width=320 Height=240 Picture=back.png
ButtonA: TButton Left=8 Top=8 Width=75 Height=25 Caption="A" OnClick=ButtonAClick
ButtonB: TButton Left=8 Top=40 Width=75 Height=25 Caption="B" Visible=false OnClick=ButtonBClick
Bar: TProgressBar Left=8 Top=80 Width=200 Height=17 Min=0 Max=550
TimerA: TTimer Interval=200 Enabled=false OnTimer=TimerATimer
TimerB: TTimer Interval=300 Enabled=false OnTimer=TimerBTimer
)"));
  RegisterEmbeddedResource("back.png", PngHeader(320, 240));
}

THandlerTable TTestForm::Handlers(TTestForm* self) {
  THandlerTable table;
  for (const char* name : {"ButtonA", "ButtonB"}) {
    // Capturing name copies only a pointer, which stays valid because it points to a string
    // literal.
    table.notify[std::string(name) + "Click"] = [self, name](TObject* sender) {
      EXPECT_EQ(sender, self->FindComponent(name));
      self->events.push_back(std::string("click ") + name);
    };
  }
  for (const char* name : {"TimerA", "TimerB"}) {
    table.notify[std::string(name) + "Timer"] = [self, name](TObject* sender) {
      EXPECT_EQ(sender, self->FindComponent(name));
      self->events.push_back(std::string("tick ") + name);
      self->tickTimes.push_back(win::GetTickCount());
    };
  }
  table.close["FormClose"] = [self](TObject* sender, TCloseAction& action) {
    EXPECT_EQ(sender, self);
    EXPECT_EQ(action, TCloseAction::caHide);
    self->events.push_back("close");
    action = self->closeAnswer;
  };
  return table;
}

// Handlers(this) runs before the base and the members exist, so it may only store the pointer.
TTestForm::TTestForm(TComponent* AOwner) : TForm(AOwner, "Test.form", Handlers(this)) {
  ButtonA = static_cast<TButton*>(FindComponent("ButtonA"));
  ButtonB = static_cast<TButton*>(FindComponent("ButtonB"));
  Bar = static_cast<TProgressBar*>(FindComponent("Bar"));
  TimerA = static_cast<TTimer*>(FindComponent("TimerA"));
  TimerB = static_cast<TTimer*>(FindComponent("TimerB"));
}

void TTestForm::Dispatch(TMessage& Message) {
  messages.push_back(Message);
  if (Message.Msg == win::WM_DEVICECHANGE && Message.LParam != 0) {
    const auto* header = reinterpret_cast<const win::DEV_BROADCAST_HDR*>(Message.LParam);
    // dbch_size counts the header too; copying keeps the record readable after the sender's buffer
    // is gone.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(Message.LParam);
    records.emplace_back(bytes, bytes + header->dbch_size);
  }
  // Logged before the base class dispatches, so this entry precedes whatever that dispatch
  // triggers.
  if (Message.Msg >= win::WM_USER) {
    events.push_back("message " + std::to_string(Message.Msg));
  }
  TForm::Dispatch(Message);
}

}  // namespace widgets_test
