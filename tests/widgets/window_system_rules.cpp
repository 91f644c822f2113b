#include "tests/widgets/window_system_rules.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/resources.h"
#include "platform/win/win_api.h"

namespace window_rules {

namespace {

#define RULE_EXPECT(condition) \
  ((condition) ? static_cast<void>(0) : checker.Fail(#condition, __FILE__, __LINE__))
#define RULE_EXPECT_EQ(actual, expected)                                                        \
  (((actual) == (expected))                                                                     \
       ? static_cast<void>(0)                                                                   \
       : checker.Fail(std::string(#actual " == " #expected ", was ") + Shown(actual), __FILE__, \
                      __LINE__))

std::string Shown(const std::string& text) {
  return "\"" + text + "\"";
}
std::string Shown(std::uint32_t colour) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 20; shift >= 0; shift -= 4) {
    text += digits[(colour >> shift) & 0xF];
  }
  return text;
}
std::string Shown(int value) {
  return std::to_string(value);
}
template <class T>
std::string Shown(const std::vector<T>& values) {
  std::string text = "{";
  for (const T& value : values) {
    text += (text.size() > 1 ? ", " : "") + Shown(value);
  }
  return text + "}";
}

// The form's colour, clCream (0x00BBGGRR F0FBFF) as a person sees it.
constexpr std::uint32_t kFormColour = 0xFFFBF0;
constexpr std::uint32_t kRed = 0xD02010;
constexpr std::uint32_t kBlue = 0x1040C0;
constexpr std::uint32_t kNoPicture = 0xFF000000;

// The rules' form: Under lies lowest, Over (made later) partly over it, the button over Under.
const char* const kFormText = R"(# the window-system rules' form
form RulesForm: TRulesForm Left=60 Top=50 ClientWidth=200 ClientHeight=150 BorderStyle=bsDialog BorderIcons=biSystemMenu Color=clCream
Under: TImage Left=0 Top=0 Width=120 Height=90 Picture=rules_under.png
Over: TImage Left=60 Top=45 Width=120 Height=90 Visible=false Picture=rules_over.png
Go: TButton Left=10 Top=55 Width=40 Height=25 Caption="Go" OnClick=GoClick
Bar: TProgressBar Left=10 Top=120 Width=100 Height=14 Min=0 Max=200
Tick30: TTimer Interval=30 Enabled=false OnTimer=Tick30Timer
Tick50: TTimer Interval=50 Enabled=false OnTimer=Tick50Timer
)";

// Points inside only Under, inside only Over, inside both, and on the bare form.
constexpr int kUnderX = 20, kUnderY = 15;
constexpr int kOverX = 170, kOverY = 120;
constexpr int kBothX = 90, kBothY = 70;
constexpr int kBareX = 190, kBareY = 10;

// --- a plain-coloured PNG, stored without compression ---

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
  }
  return ~crc;
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

void PutChunk(std::vector<std::uint8_t>& png, const char* type,
              const std::vector<std::uint8_t>& data) {
  PutBigEndian(png, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png.insert(png.end(), typed.begin(), typed.end());
  PutBigEndian(png, Crc32(typed.data(), typed.size()));
}

std::vector<std::uint8_t> PlainPng(int width, int height, std::uint32_t rgb) {
  std::vector<std::uint8_t> rows;
  for (int y = 0; y < height; ++y) {
    rows.push_back(0);  // no filter
    for (int x = 0; x < width; ++x) {
      rows.push_back(static_cast<std::uint8_t>(rgb >> 16));
      rows.push_back(static_cast<std::uint8_t>(rgb >> 8));
      rows.push_back(static_cast<std::uint8_t>(rgb));
    }
  }
  // zlib: deflate's stored blocks of at most 65535 bytes, then the Adler-32 of the rows.
  std::vector<std::uint8_t> zlib = {0x78, 0x01};
  for (std::size_t at = 0; at < rows.size() || at == 0;) {
    const std::size_t length = std::min<std::size_t>(65535, rows.size() - at);
    const bool last = at + length == rows.size();
    zlib.push_back(last ? 1 : 0);
    zlib.push_back(static_cast<std::uint8_t>(length));
    zlib.push_back(static_cast<std::uint8_t>(length >> 8));
    zlib.push_back(static_cast<std::uint8_t>(~length));
    zlib.push_back(static_cast<std::uint8_t>(~length >> 8));
    zlib.insert(zlib.end(), rows.begin() + static_cast<std::ptrdiff_t>(at),
                rows.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    if (last) {
      break;
    }
  }
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : rows) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian(zlib, (b << 16) | a);

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", zlib);
  PutChunk(png, "IEND", {});
  return png;
}

// --- the form ---

class TRulesForm : public TForm {
 public:
  explicit TRulesForm(TComponent* owner) : TForm(owner, "Rules.form", Handlers(this)) {
    Under = static_cast<TImage*>(FindComponent("Under"));
    Over = static_cast<TImage*>(FindComponent("Over"));
    Go = static_cast<TButton*>(FindComponent("Go"));
    Bar = static_cast<TProgressBar*>(FindComponent("Bar"));
    Tick30 = static_cast<TTimer*>(FindComponent("Tick30"));
    Tick50 = static_cast<TTimer*>(FindComponent("Tick50"));
  }

  TImage* Under;
  TImage* Over;
  TButton* Go;
  TProgressBar* Bar;
  TTimer* Tick30;
  TTimer* Tick50;
  // What the handlers saw: "click", "tick 30 at 60" (milliseconds since the form was shown).
  std::vector<std::string> events;
  win::DWORD shownAt = 0;
  // What the click handler does besides being recorded.
  std::function<void()> onGo;

 private:
  static THandlerTable Handlers(TRulesForm* self) {
    THandlerTable table;
    table.notify["GoClick"] = [self](TObject*) {
      self->events.push_back("click");
      if (self->onGo) {
        self->onGo();
      }
    };
    for (int interval : {30, 50}) {
      table.notify["Tick" + std::to_string(interval) + "Timer"] = [self, interval](TObject*) {
        self->events.push_back("tick " + std::to_string(interval) + " at " +
                               std::to_string(win::GetTickCount() - self->shownAt));
      };
    }
    return table;
  }
};

TRulesForm* RulesForm = nullptr;

// --- the rules ---

// A picture made visible shows at the next repaint moment; hidden, the form's colour shows again.
void ShowAndHideAPicture(Screen& screen, Checker& checker) {
  TRulesForm& form = *RulesForm;
  RULE_EXPECT_EQ(screen.ColourAt(form, kUnderX, kUnderY), kRed);
  RULE_EXPECT_EQ(screen.ColourAt(form, kOverX, kOverY), kFormColour);
  RULE_EXPECT_EQ(screen.ColourAt(form, kBareX, kBareY), kFormColour);
  form.Over->SetVisible(true);
  form.Update();
  RULE_EXPECT_EQ(screen.ColourAt(form, kOverX, kOverY), kBlue);
  form.Under->SetVisible(false);
  form.Update();
  RULE_EXPECT_EQ(screen.ColourAt(form, kUnderX, kUnderY), kFormColour);
  RULE_EXPECT_EQ(screen.ColourAt(form, kOverX, kOverY), kBlue);
  form.Over->SetVisible(false);
  form.Update();
  RULE_EXPECT_EQ(screen.ColourAt(form, kOverX, kOverY), kFormColour);
  RULE_EXPECT_EQ(screen.ColourAt(form, kBothX, kBothY), kFormColour);
}

// Pictures lie in creation order, a later one over an earlier one whichever was shown last;
// buttons and bars lie above every picture.
void StackingOrder(Screen& screen, Checker& checker) {
  TRulesForm& form = *RulesForm;
  form.Over->SetVisible(true);
  form.Update();
  RULE_EXPECT_EQ(screen.ColourAt(form, kBothX, kBothY), kBlue);
  // Shown again after Over, Under still lies beneath it.
  form.Under->SetVisible(false);
  form.Update();
  form.Under->SetVisible(true);
  form.Update();
  RULE_EXPECT_EQ(screen.ColourAt(form, kBothX, kBothY), kBlue);
  RULE_EXPECT_EQ(screen.ColourAt(form, kUnderX, kUnderY), kRed);
  // Inside the button's place, away from its caption: the button, not the picture under it.
  const std::uint32_t onButton = screen.ColourAt(form, form.Go->Left() + 3, form.Go->Top() + 3);
  RULE_EXPECT(onButton != kRed);
  RULE_EXPECT(onButton != kFormColour);
  // A hidden button shows what lies under it.
  form.Go->SetVisible(false);
  form.Update();
  RULE_EXPECT_EQ(screen.ColourAt(form, form.Go->Left() + 3, form.Go->Top() + 3), kRed);
}

// A button's native control follows its visibility, enabled state and caption; a click reaches
// the handler only when the application pumps, and a disabled button's click never does.
void ButtonState(Screen& screen, Checker& checker) {
  TRulesForm& form = *RulesForm;
  TButton& go = *form.Go;
  RULE_EXPECT(screen.Shows(go));
  RULE_EXPECT(screen.Enabled(go));
  RULE_EXPECT_EQ(screen.Caption(go), std::string("Go"));
  go.SetEnabled(false);
  form.Update();
  RULE_EXPECT(screen.Shows(go));
  RULE_EXPECT(!screen.Enabled(go));
  go.SetCaption("Stop");
  go.SetEnabled(true);
  form.Update();
  RULE_EXPECT(screen.Enabled(go));
  RULE_EXPECT_EQ(screen.Caption(go), std::string("Stop"));
  go.SetVisible(false);
  form.Update();
  RULE_EXPECT(!screen.Shows(go));
  go.SetVisible(true);
  form.Update();
  RULE_EXPECT(screen.Shows(go));
  RULE_EXPECT_EQ(screen.Caption(go), std::string("Stop"));
}

// The bar shows the position it was given, within its range, and a new range.
void ProgressPosition(Screen& screen, Checker& checker) {
  TRulesForm& form = *RulesForm;
  TProgressBar& bar = *form.Bar;
  RULE_EXPECT(screen.Shows(bar));
  RULE_EXPECT_EQ(screen.Position(bar), 0);
  static constexpr std::array<std::pair<int, int>, 5> kSteps = {
      {{1, 1}, {150, 150}, {200, 200}, {250, 200}, {-5, 0}}};
  for (const auto& [given, shown] : kSteps) {
    bar.SetPosition(given);
    form.Update();
    RULE_EXPECT_EQ(screen.Position(bar), shown);
  }
  bar.SetRange(0, 50);
  bar.SetPosition(40);
  form.Update();
  RULE_EXPECT_EQ(screen.Position(bar), 40);
  bar.SetRange(0, 20);
  form.Update();
  RULE_EXPECT_EQ(screen.Position(bar), 20);
}

// Timers tick through the message loop in the order they fall due, a posted message before a
// tick due at the same moment; the window system's idle lets the world's clock reach each tick.
void TimerDeliveryOrder(Screen& /*screen*/, Checker& checker) {
  TRulesForm& form = *RulesForm;
  form.shownAt = win::GetTickCount();
  form.Tick30->SetEnabled(true);
  form.Tick50->SetEnabled(true);
  Application->PostClick(*form.Go);
  Application->RunFor(155);
  const std::vector<std::string> expected = {"click",          "tick 30 at 30",  "tick 50 at 50",
                                             "tick 30 at 60",  "tick 30 at 90",  "tick 50 at 100",
                                             "tick 30 at 120", "tick 30 at 150", "tick 50 at 150"};
  RULE_EXPECT_EQ(form.events, expected);
}

// What a person sees changes at repaint moments: a handled message returned to the loop, a
// ProcessMessages, the form's Update. A handler that changes the screen and then blocks has its
// change shown at its own Update, before the loop comes back.
void RepaintMoments(Screen& screen, Checker& checker) {
  TRulesForm& form = *RulesForm;
  std::uint32_t seenInHandler = 0;
  form.onGo = [&] {
    form.Over->SetVisible(true);
    form.Bar->SetPosition(120);
    form.Update();
    seenInHandler = screen.ColourAt(form, kOverX, kOverY);
    form.Under->SetVisible(false);
  };
  Application->PostClick(*form.Go);
  Application->ProcessMessages();
  RULE_EXPECT_EQ(seenInHandler, kBlue);
  // The handler returned to the loop: its last change shows too.
  RULE_EXPECT_EQ(screen.ColourAt(form, kUnderX, kUnderY), kFormColour);
  RULE_EXPECT_EQ(screen.Position(*form.Bar), 120);
  form.onGo = nullptr;
}

// A screen reader reads the words of the topmost visible picture that shows any as the window's
// name, from the moment the window shows.
void AccessibleText(Screen& screen, Checker& checker) {
  TRulesForm& form = *RulesForm;
  RULE_EXPECT_EQ(screen.AccessibleName(form), std::string("Under words"));
  form.Over->SetVisible(true);
  form.Update();
  RULE_EXPECT_EQ(screen.AccessibleName(form), std::string("Over words"));
  form.Over->SetVisible(false);
  form.Update();
  RULE_EXPECT_EQ(screen.AccessibleName(form), std::string("Under words"));
}

// A change of the words is announced at the repaint moment that shows it; a repaint moment that
// changes no words (a step of the bar, a picture without words) announces nothing.
void AnnouncedChange(Screen& screen, Checker& checker) {
  TRulesForm& form = *RulesForm;
  const int before = screen.Announcements(form);
  form.Over->SetVisible(true);
  form.Update();
  const int afterChange = screen.Announcements(form);
  RULE_EXPECT_EQ(afterChange, before + 1);
  form.Bar->SetPosition(10);
  form.Update();
  form.Go->SetCaption("Again");
  form.Update();
  RULE_EXPECT_EQ(screen.Announcements(form), afterChange);
  form.Over->SetVisible(false);
  form.Update();
  RULE_EXPECT_EQ(screen.Announcements(form), afterChange + 1);
}

void RegisterForm() {
  RegisterEmbeddedResource("Rules.form", std::string(kFormText));
  RegisterEmbeddedResource("rules_under.png", PlainPng(120, 90, kRed));
  RegisterEmbeddedResource("rules_over.png", PlainPng(120, 90, kBlue));
  RegisterEmbeddedResource("rules_under.svg",
                           std::string("<svg><text x=\"4\" y=\"20\">Under words</text></svg>"));
  RegisterEmbeddedResource(
      "rules_over.svg",
      std::string("<svg><text x=\"4\" y=\"20\">Over <tspan>words</tspan></text></svg>"));
}

}  // namespace

std::uint32_t PictureColour(const std::string& pictureName) {
  if (pictureName == "rules_under.png") {
    return kRed;
  }
  return pictureName == "rules_over.png" ? kBlue : kNoPicture;
}

const std::vector<Rule>& Rules() {
  static const std::vector<Rule> rules = {
      {"show-and-hide-a-picture", &ShowAndHideAPicture},
      {"stacking-order", &StackingOrder},
      {"button-state", &ButtonState},
      {"progress-position", &ProgressPosition},
      {"timer-delivery-order", &TimerDeliveryOrder},
      {"repaint-moments", &RepaintMoments},
      {"accessible-text", &AccessibleText},
      {"announced-change", &AnnouncedChange},
  };
  return rules;
}

void RunRule(const Rule& rule, Screen& screen, Checker& checker) {
  RegisterForm();
  {
    TApplication application;
    application.Initialize();
    application.CreateForm(RulesForm);
    application.ShowMainForm();
    application.ProcessMessages();
    rule.check(screen, checker);
  }
  // The application destroyed the form it owned.
  RulesForm = nullptr;
}

}  // namespace window_rules
