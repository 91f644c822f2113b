// Reading window descriptions: the line format, the values of every kind, the controls a form
// gets in order, and errors that name the line at fault.
#include <gtest/gtest.h>

#include "platform/widgets/form_description.h"
#include "platform/widgets/resources.h"
#include "platform/widgets/timer.h"
#include "tests/widgets/widget_fixture.h"

namespace widgets_test {
namespace {

TEST(FormDescriptionParse, ReadsNamesKindsAndValuesOfEveryKind) {
  // The adjacent literals form one text of five lines that mixes \r\n and \n, so both endings are
  // read in the same pass.
  auto lines = ParseFormDescription(
      "# heading\r\n"
      "\r\n"
      "form Main: TMain Left=-5 Caption=\"say \\\"hi\\\" \\\\ there\"\r\n"
      "   # indented comment\n"
      "  Memo: TMemo Lines=@text.txt BorderIcons=biSystemMenu,biMinimize\n",
      "t.form");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].isForm);
  EXPECT_EQ(lines[0].number, 3);
  EXPECT_EQ(lines[0].name, "Main");
  EXPECT_EQ(lines[0].kind, "TMain");
  ASSERT_EQ(lines[0].properties.size(), 2u);
  EXPECT_EQ(lines[0].properties[0].name, "Left");
  // The parser only sorts values by their spelling. A bare word such as -5 stays text at this
  // stage and is not yet an integer.
  EXPECT_EQ(lines[0].properties[0].value.kind, DescriptionValue::Kind::Word);
  EXPECT_EQ(lines[0].properties[0].value.text, "-5");
  EXPECT_EQ(lines[0].properties[1].value.kind, DescriptionValue::Kind::String);
  EXPECT_EQ(lines[0].properties[1].value.text, "say \"hi\" \\ there");
  EXPECT_FALSE(lines[1].isForm);
  EXPECT_EQ(lines[1].number, 5);
  EXPECT_EQ(lines[1].properties[0].value.kind, DescriptionValue::Kind::Resource);
  // The @ selects the Resource kind and is not part of the stored text.
  EXPECT_EQ(lines[1].properties[0].value.text, "text.txt");
  // A comma list is still one value here and is not split into its items.
  EXPECT_EQ(lines[1].properties[1].value.text, "biSystemMenu,biMinimize");
}

// A form class for descriptions given as text: the tests register each under its own name.
class TPlainForm : public TForm {
 public:
  TPlainForm(TComponent* owner, const std::string& resource, const THandlerTable& handlers)
      : TForm(owner, resource, handlers) {}
};

// Supplies what the descriptions refer to by name: two resources and three handlers. These have to
// be registered before Build, because the form looks them up while it is being constructed.
class FormDescriptionTest : public WidgetTest {
 protected:
  FormDescriptionTest() {
    RegisterEmbeddedResource("pic.png", PngHeader(64, 32));
    RegisterEmbeddedResource("image.hex", std::string(":020000040000FA\r\n:00000001FF\r\n"));
    // The handler captures the fixture, so a form that can still raise clicks must not outlive the
    // test object.
    handlers.notify["Click"] = [this](TObject*) { ++clicks; };
    handlers.notify["Tick"] = [](TObject*) {};
    handlers.close["FormClose"] = [](TObject*, TCloseAction&) {};
  }
  // Builds a form (owned by nothing) from description text; the caller deletes it.
  TPlainForm* Build(const std::string& text) {
    RegisterEmbeddedResource("case.form", text);
    return new TPlainForm(nullptr, "case.form", handlers);
  }
  THandlerTable handlers;
  int clicks = 0;
};

TEST_F(FormDescriptionTest, BuildsTheFormAndItsControlsInOrderWithTheirValues) {
  // Only \n ends a description line. The form's three literals are therefore one line, and each
  // control takes a single line however many literals it spans.
  std::unique_ptr<TPlainForm> form(Build(
      "form Form1: TForm1 Left=542 Top=315 ClientWidth=640 ClientHeight=480 BorderStyle=bsDialog "
      "BorderIcons=biSystemMenu Color=clCream FontName=\"MS Sans Serif\" FontHeight=-11 "
      "OnClose=FormClose\n"
      "Image1: TImage Left=0 Top=0 Width=640 Height=480 AutoSize=true Center=true "
      "Picture=pic.png\n"
      "Button3: TButton Left=8 Top=424 Width=75 Height=25 Caption=\"Update\" TabOrder=2 "
      "OnClick=Click\n"
      "Memo1: TMemo Left=8 Top=8 Width=307 Height=105 Visible=false ScrollBars=ssBoth "
      "TabOrder=4 Lines=@image.hex\n"
      "Timer1: TTimer Interval=200 Enabled=false OnTimer=Tick\n"
      "ProgressBar1: TProgressBar Left=128 Top=384 Width=481 Height=17 Max=550 Min=0 "
      "TabOrder=6\n"));

  EXPECT_EQ(form->Name(), "Form1");
  EXPECT_EQ(form->ClassName(), "TForm1");
  EXPECT_EQ(form->Left(), 542);
  EXPECT_EQ(form->Top(), 315);
  EXPECT_EQ(form->ClientWidth(), 640);
  EXPECT_EQ(form->ClientHeight(), 480);
  EXPECT_EQ(form->BorderStyle(), TFormBorderStyle::bsDialog);
  EXPECT_TRUE(form->HasSystemMenu());
  // Only biSystemMenu is listed, and the list states the whole set, so the two buttons left out
  // are off.
  EXPECT_FALSE(form->HasMinimize());
  EXPECT_FALSE(form->HasMaximize());
  // Colours carry red in the lowest byte, so clCream is red FF, green FB and blue F0.
  EXPECT_EQ(form->Color(), 0x00F0FBFFu);
  EXPECT_EQ(form->FontName(), "MS Sans Serif");
  EXPECT_EQ(form->FontHeight(), -11);
  EXPECT_TRUE(static_cast<bool>(form->OnClose));

  // Controls in creation order; the timer is a component of the form but not a control.
  ASSERT_EQ(form->Controls().size(), 4u);
  std::vector<std::string> names;
  for (TControl* control : form->Controls()) {
    names.push_back(control->Name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Image1", "Button3", "Memo1", "ProgressBar1"}));
  // One more than the controls: the timer counts here and sits at index 3, between Memo1 and
  // ProgressBar1, as in the text.
  EXPECT_EQ(form->ComponentCount(), 5);
  EXPECT_EQ(form->Components(3)->Name(), "Timer1");

  // The cast checks that the kind word produced the right class, and the assertion after it ends
  // the test before a null pointer is used. The other components are checked the same way.
  auto* image = dynamic_cast<TImage*>(form->FindComponent("Image1"));
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->AutoSize);
  EXPECT_TRUE(image->Center);
  EXPECT_FALSE(image->Stretch);
  EXPECT_EQ(image->PictureName(), "pic.png");
  EXPECT_EQ(image->PictureData(), PngHeader(64, 32));
  // AutoSize gives the control its picture's size.
  EXPECT_EQ(image->Width(), 64);
  EXPECT_EQ(image->Height(), 32);

  auto* button = dynamic_cast<TButton*>(form->FindComponent("Button3"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Caption(), "Update");
  EXPECT_EQ(button->TabOrder(), 2);
  EXPECT_EQ(button->Left(), 8);
  EXPECT_EQ(button->Top(), 424);
  EXPECT_EQ(button->Width(), 75);
  EXPECT_EQ(button->Height(), 25);
  EXPECT_TRUE(button->Visible());
  // Goes through the handler table: OnClick=Click was bound to the fixture's lambda, which counts
  // the call.
  button->Click();
  EXPECT_EQ(clicks, 1);

  auto* memo = dynamic_cast<TMemo*>(form->FindComponent("Memo1"));
  ASSERT_NE(memo, nullptr);
  EXPECT_FALSE(memo->Visible());
  EXPECT_EQ(memo->ScrollBars, TScrollStyle::ssBoth);
  // The resource holds two lines separated by \r\n. The count is asserted first because the next
  // checks index into the list.
  ASSERT_EQ(memo->Lines()->Count(), 2);
  EXPECT_EQ(memo->Lines()->Strings(0), ":020000040000FA");
  EXPECT_EQ(memo->Lines()->Strings(1), ":00000001FF");

  auto* timer = dynamic_cast<TTimer*>(form->FindComponent("Timer1"));
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->Interval(), 200u);
  EXPECT_FALSE(timer->Enabled());
  EXPECT_TRUE(static_cast<bool>(timer->OnTimer));

  auto* bar = dynamic_cast<TProgressBar*>(form->FindComponent("ProgressBar1"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->Min(), 0);
  EXPECT_EQ(bar->Max(), 550);
  EXPECT_EQ(bar->TabOrder(), 6);
}

TEST_F(FormDescriptionTest, FormDefaultsAndOtherValueSpellings) {
  // The icons come in another order than in the enabling checks below, the colour is given as a
  // number instead of a name, and the caption has no quotes.
  std::unique_ptr<TPlainForm> form(
      Build("form F: TF BorderIcons=biMinimize,biMaximize,biSystemMenu Color=0x00123456\n"
            "B: TButton Caption=plain Enabled=false\n"));
  EXPECT_TRUE(form->HasSystemMenu());
  EXPECT_TRUE(form->HasMinimize());
  EXPECT_TRUE(form->HasMaximize());
  EXPECT_EQ(form->Color(), 0x00123456u);
  // Found as "b" although the description says B, since lookup ignores case. The static_cast
  // relies on the line above having created a TButton.
  auto* button = static_cast<TButton*>(form->FindComponent("b"));
  EXPECT_EQ(button->Caption(), "plain");
  EXPECT_FALSE(button->Enabled());
  // An event that the description does not mention stays empty.
  EXPECT_FALSE(static_cast<bool>(button->OnClick));
}

// One faulty description and the text its exception must contain.
struct BadDescription {
  const char* text;
  const char* message;  // a part of the exception's message
};
void PrintTo(const BadDescription& c, std::ostream* os) {
  *os << c.message;
}

// Takes Build, the resources and the handlers from the fixture, and only the parameter from
// WithParamInterface.
class BadDescriptionTest : public FormDescriptionTest,
                           public ::testing::WithParamInterface<BadDescription> {};

TEST_P(BadDescriptionTest, ThrowsNamingTheLine) {
  try {
    // The unique_ptr matters only when no exception comes: it then frees the form as FAIL leaves
    // the test. If the constructor throws, the pointer never receives anything.
    std::unique_ptr<TPlainForm> form(Build(GetParam().text));
    FAIL() << "no exception for: " << GetParam().text;
  } catch (const Exception& e) {
    // Looks for a part of the message, so a case may leave out the resource name or the rest of
    // the wording.
    EXPECT_NE(e.Message().find(GetParam().message), std::string::npos)
        << "message: " << e.Message();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BadDescriptionTest,
    ::testing::Values(
        BadDescription{"form F: TF\nX: TListBox\n", "case.form line 2: unknown kind TListBox"},
        BadDescription{"form F: TF\n\nB: TButton Colour=1\n",
                       "line 3: unknown property Colour of TButton"},
        BadDescription{"form F: TF\nB: TButton Visible=maybe\n",
                       "line 2: invalid boolean maybe for Visible"},
        BadDescription{"form F: TF\nB: TButton Left=12px\n", "line 2: invalid integer 12px"},
        BadDescription{"form F: TF\nB: TButton Left=99999999999\n", "line 2: value 99999999999"},
        BadDescription{"form F: TF\nB: TButton Width=-1\n", "line 2: value -1 out of range"},
        BadDescription{"form F: TF\nB: TButton OnClick=Nowhere\n",
                       "line 2: unknown handler Nowhere for OnClick"},
        BadDescription{"form F: TF OnClose=Click\n", "line 1: unknown handler Click"},
        BadDescription{"form F: TF\nM: TMemo Lines=@missing.hex\n",
                       "line 2: resource missing.hex not found"},
        BadDescription{"form F: TF\nM: TMemo ScrollBars=ssDiagonal\n",
                       "line 2: unknown value ssDiagonal"},
        BadDescription{"form F: TF\nI: TImage Picture=missing.png\n",
                       "line 2: Picture resource missing.png not found"},
        BadDescription{"form F: TF\nI: TImage Picture=image.hex\n",
                       "line 2: Picture resource "
                       "image.hex is not a PNG"},
        BadDescription{"form F: TF BorderIcons=biSystemMenu,biClose\n",
                       "line 1: unknown value biClose"},
        BadDescription{"form F: TF BorderStyle=bsRound\n", "line 1: unknown value bsRound"},
        BadDescription{"form F: TF Color=clMauve\n", "line 1: unknown colour clMauve"},
        BadDescription{"# only\nB: TButton\n", "line 2: the first line must describe the form"},
        BadDescription{"form F: TF\nform G: TG\n", "line 2: a second form"},
        BadDescription{"form F: TF\nB: TButton\nb: TButton\n",
                       "line 3: a second component named b"},
        BadDescription{"form F: TF\nB: TButton Caption=\"open\n", "line 2: unterminated string"},
        BadDescription{"form F: TF\nB: TButton Caption=\"a\\n\"\n", "line 2: unknown escape"},
        BadDescription{"form F: TF\nB TButton\n", "line 2: expected ':'"},
        BadDescription{"form F: TF\nB: TButton Left\n", "line 2: expected '='"},
        BadDescription{"form F: TF\nB: TButton Left=\n", "line 2: missing value of Left"},
        BadDescription{"form F: TF\nB: TButton Left=1 Left=2\n", "line 2: property Left given"},
        BadDescription{"form F: TF\nB: TButton Caption=@image.hex\n",
                       "line 2: Caption takes no resource"},
        BadDescription{"form F: TF\nP: TProgressBar Min=10 Max=5\n", "line 2: Max below Min"},
        BadDescription{"form F: TF\nT: TTimer Visible=true\n",
                       "line 2: unknown property Visible of TTimer"},
        BadDescription{"# nothing\n\n", "holds no form line"}));

TEST_F(FormDescriptionTest, AMissingDescriptionThrows) {
  try {
    // Constructed directly and not through Build, which would register a text first. The missing
    // resource has to be reported by its name.
    TPlainForm form(nullptr, "nowhere.form", handlers);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("nowhere.form"), std::string::npos) << e.Message();
  }
}

}  // namespace
}  // namespace widgets_test
