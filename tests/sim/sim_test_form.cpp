/*
 * Builds the window the simulator tests drive and logs what happens to it. A text description and
 * a bare picture are registered as embedded resources; the base constructor gets the description's
 * name and a table of handlers keyed by the names the description uses. The constructor body then
 * fetches the controls by name and signs up for HID interface news. Clicks on Hidden, ticks, the
 * close and device changes each append a text to events and the tick count to eventTimes, so the
 * two stay in step here.
 */
#include "tests/sim/sim_test_form.h"

#include "platform/widgets/resources.h"
#include "platform/win/win_api.h"
#include "tests/support/interface_news.h"
#include "tests/support/support.h"

namespace sim_test {

TSimTestForm* SimTestForm = nullptr;

namespace {

// Yields 33 bytes: the PNG signature, the IHDR length and type, the size with the high byte first
// (320 becomes 0, 0, 1, 64), then the remaining header fields and four zero bytes in the
// checksum's place. There is no pixel data.
std::vector<std::uint8_t> PngHeader(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                   0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  for (std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      png.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  png.insert(png.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
  return png;
}

// Runs before the form's own members are constructed, so self may be stored in the lambdas here
// but not used until an event fires.
THandlerTable Handlers(TSimTestForm* self) {
  THandlerTable table;
  table.notify["GoClick"] = [self](TObject*) {
    // An empty std::function throws when called, so a click on Go with no onGo set has to do
    // nothing.
    if (self->onGo) {
      self->onGo();
    }
  };
  table.notify["HiddenClick"] = [self](TObject*) {
    self->events.push_back("click Hidden");
    self->eventTimes.push_back(win::GetTickCount());
  };
  table.notify["TickTimer"] = [self](TObject*) {
    self->events.push_back("tick");
    self->eventTimes.push_back(win::GetTickCount());
  };
  table.close["FormClose"] = [self](TObject*, TCloseAction&) {
    self->events.push_back("close");
    self->eventTimes.push_back(win::GetTickCount());
  };
  return table;
}

const char* const kDescription = R"(# the window of the emulated machine's own tests
form SimTestForm: TSimTestForm ClientWidth=320 ClientHeight=240 OnClose=FormClose
Picture: TImage Left=0 Top=0 Width=320 Height=240 Picture=simtest.png
Go: TButton Left=8 Top=8 Width=75 Height=25 Caption="Go" OnClick=GoClick
Hidden: TButton Left=8 Top=40 Width=75 Height=25 Caption="H" Visible=false OnClick=HiddenClick
Bar: TProgressBar Left=8 Top=80 Width=200 Height=17 Min=0 Max=550 Visible=false
Tick: TTimer Interval=100 Enabled=false OnTimer=TickTimer
)";

// The description and its picture exist before the form's construction reads them.
TComponent* WithDescription(TComponent* owner) {
  RegisterEmbeddedResource("SimTest.form", std::string(kDescription));
  RegisterEmbeddedResource("simtest.png", PngHeader(320, 240));
  return owner;
}

}  // namespace

TSimTestForm::TSimTestForm(TComponent* AOwner)
    : TForm(WithDescription(AOwner), "SimTest.form", Handlers(this)) {
  // The casts are unchecked: name and type here must match the lines of kDescription.
  Picture = static_cast<TImage*>(FindComponent("Picture"));
  Go = static_cast<TButton*>(FindComponent("Go"));
  Hidden = static_cast<TButton*>(FindComponent("Hidden"));
  Bar = static_cast<TProgressBar*>(FindComponent("Bar"));
  Tick = static_cast<TTimer*>(FindComponent("Tick"));

  notification_ =
      testing_support::RegisterForInterfaceNews(Handle(), testing_support::HidInterfaceClass());
}

TSimTestForm::~TSimTestForm() {
  if (notification_ != nullptr) {
    win::UnregisterDeviceNotification(notification_);
  }
  if (SimTestForm == this) {
    SimTestForm = nullptr;
  }
}

void TSimTestForm::Note(std::string event) {
  events.push_back(std::move(event));
  eventTimes.push_back(win::GetTickCount());
}

void TSimTestForm::Dispatch(TMessage& Message) {
  if (Message.Msg == win::WM_DEVICECHANGE) {
    std::string what = Message.WParam == win::DBT_DEVICEARRIVAL          ? "arrival"
                       : Message.WParam == win::DBT_DEVICEREMOVECOMPLETE ? "removal"
                                                                         : "change";
    if (Message.LParam == 0) {
      Note(what + " (no record)");
    } else {
      const auto* header = reinterpret_cast<const win::DEV_BROADCAST_HDR*>(Message.LParam);
      if (header->dbch_devicetype == win::DBT_DEVTYP_DEVICEINTERFACE) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(Message.LParam);
        // dbch_size covers the whole record, header and trailing name, so the copy takes the name
        // along.
        Note(what + " " +
             testing_support::InterfaceName(
                 std::vector<std::uint8_t>(bytes, bytes + header->dbch_size)));
      } else {
        Note(what + " type " + std::to_string(header->dbch_devicetype));
      }
    }
  }
  TForm::Dispatch(Message);
}

void CreateSimTestForm() {
  Application->CreateForm(SimTestForm);
}

}  // namespace sim_test
