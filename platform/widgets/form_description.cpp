/*
 * Builds a form from a text that gives one component per line, the form itself first.
 * ParseFormDescription checks the syntax of the whole text before the form is touched; unknown
 * kinds, properties and values come to light later, while the lines are applied one by one, and
 * can stop the work with part of the form set. LineScanner splits a line into names and raw
 * values, LineReader converts those values to types, and the Read functions assign them. Errors
 * are thrown as Exception, with the source and, where one line is to blame, its number.
 */
#include "platform/widgets/form_description.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "platform/widgets/controls.h"
#include "platform/widgets/resources.h"
#include "platform/widgets/timer.h"

namespace {

[[noreturn]] void Fail(const std::string& source, int line, const std::string& what) {
  throw Exception(source + " line " + std::to_string(line) + ": " + what);
}

bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
// Digits are allowed after the first character: Button1 is a name, 1Button is not.
bool IsNameChar(char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9');
}
// A carriage return is no space here; ParseFormDescription takes the one at a line's end off
// beforehand.
bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

// Reads one line of the description, position by position.
class LineScanner {
 public:
  // Keeps references, so the text and the source name must outlive the scanner.
  LineScanner(const std::string& text, const std::string& source, int number)
      : text_(text), source_(source), number_(number) {}

  void SkipSpaces() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) {
      ++pos_;
    }
  }
  // Also moves past the spaces, so blanks at the end of a line do not look like the start of
  // another property.
  bool AtEnd() {
    SkipSpaces();
    return pos_ >= text_.size();
  }
  // Takes the longest run of name characters and stops in front of the next one: in Left=12 it
  // returns Left and leaves the position on the '=' for Expect. what serves the error message
  // alone.
  std::string Name(const char* what) {
    SkipSpaces();
    std::size_t start = pos_;
    if (pos_ < text_.size() && IsNameStart(text_[pos_])) {
      while (pos_ < text_.size() && IsNameChar(text_[pos_])) {
        ++pos_;
      }
    }
    if (pos_ == start) {
      Fail(source_, number_, std::string("expected ") + what);
    }
    return text_.substr(start, pos_ - start);
  }
  // Allows spaces before the character but leaves those after it, which matters to Value.
  void Expect(char c, const std::string& what) {
    SkipSpaces();
    if (pos_ >= text_.size() || text_[pos_] != c) {
      Fail(source_, number_, std::string("expected ") + what);
    }
    ++pos_;
  }
  // Starts exactly where Expect stopped, so a value must follow its '=' directly: Left= 5 fails
  // with a missing value. A leading quote makes it a string, a leading @ a resource, and anything
  // else runs to the next space as a plain word.
  DescriptionValue Value(const std::string& property) {
    DescriptionValue value;
    if (pos_ < text_.size() && text_[pos_] == '"') {
      value.kind = DescriptionValue::Kind::String;
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size()) {
          Fail(source_, number_, "unterminated string in " + property);
        }
        char c = text_[pos_++];
        if (c == '"') {
          break;
        }
        if (c == '\\') {
          if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\\')) {
            Fail(source_, number_, "unknown escape in the string of " + property);
          }
          c = text_[pos_++];
        }
        value.text += c;
      }
      // Without this check, Caption="A"Left=1 would be read as two properties.
      if (pos_ < text_.size() && !IsSpace(text_[pos_])) {
        Fail(source_, number_, "expected a space after the string of " + property);
      }
      return value;
    }
    if (pos_ < text_.size() && text_[pos_] == '@') {
      value.kind = DescriptionValue::Kind::Resource;
      // The @ is not part of the text; the kind alone remembers it.
      ++pos_;
    }
    std::size_t start = pos_;
    while (pos_ < text_.size() && !IsSpace(text_[pos_])) {
      // A quote counts only as the first character of a value, so a resource name cannot be quoted
      // either: @"x" fails here.
      if (text_[pos_] == '"') {
        Fail(source_, number_, "unexpected '\"' in the value of " + property);
      }
      ++pos_;
    }
    // A lone @ is refused here as well, while the quoted empty string "" has returned above and is
    // allowed.
    if (pos_ == start) {
      Fail(source_, number_, "missing value of " + property);
    }
    value.text = text_.substr(start, pos_ - start);
    return value;
  }

 private:
  const std::string& text_;
  const std::string& source_;
  int number_;
  std::size_t pos_ = 0;
};

// The line form Main : TMain Left=10 gives isForm, the name Main, the kind TMain and one property,
// Left, with the word 10. Whether the kind and the properties exist is not asked here.
DescriptionLine ParseLine(const std::string& text, const std::string& source, int number) {
  LineScanner scan(text, source, number);
  DescriptionLine line;
  line.number = number;
  std::string first = scan.Name("a component name");
  // The lower-case word form is reserved: as the first word of a line it cannot be a component's
  // name.
  if (first == "form") {
    line.isForm = true;
    line.name = scan.Name("the form's name");
  } else {
    line.name = std::move(first);
  }
  scan.Expect(':', "':' after the name " + line.name);
  line.kind = scan.Name("a kind after ':'");
  std::set<std::string> seen;
  while (!scan.AtEnd()) {
    DescriptionProperty property;
    property.name = scan.Name("a property name");
    scan.Expect('=', "'=' after the property name");
    property.value = scan.Value(property.name);
    // Names are compared exactly, so Left and left pass as two; ForEach then rejects the one that
    // the kind does not know.
    if (!seen.insert(property.name).second) {
      Fail(source, number, "property " + property.name + " given twice");
    }
    line.properties.push_back(std::move(property));
  }
  return line;
}

// Built at the first call and shared from then on. The look-up is case-sensitive: clRed is found,
// clred is not.
const std::map<std::string, std::uint32_t>& NamedColors() {
  // 0x00BBGGRR; the system colours take the values of the standard Windows scheme.
  static const std::map<std::string, std::uint32_t> colors = {
      {"clBlack", 0x00000000},   {"clMaroon", 0x00000080},     {"clGreen", 0x00008000},
      {"clOlive", 0x00008080},   {"clNavy", 0x00800000},       {"clPurple", 0x00800080},
      {"clTeal", 0x00808000},    {"clGray", 0x00808080},       {"clSilver", 0x00C0C0C0},
      {"clRed", 0x000000FF},     {"clLime", 0x0000FF00},       {"clYellow", 0x0000FFFF},
      {"clBlue", 0x00FF0000},    {"clFuchsia", 0x00FF00FF},    {"clAqua", 0x00FFFF00},
      {"clWhite", 0x00FFFFFF},   {"clMoneyGreen", 0x00C0DCC0}, {"clSkyBlue", 0x00F0CAA6},
      {"clCream", 0x00F0FBFF},   {"clMedGray", 0x00A4A0A0},    {"clBtnFace", 0x00F0F0F0},
      {"clBtnText", 0x00000000}, {"clWindow", 0x00FFFFFF},     {"clWindowText", 0x00000000},
  };
  return colors;
}

// Turns one line's values into settings of a form or a component.
class LineReader {
 public:
  // Holds references to the line, the source and the handlers, so it must not outlive them.
  LineReader(const DescriptionLine& line, const std::string& source, const THandlerTable& handlers)
      : line_(line), source_(source), handlers_(handlers) {}

  // The leading :: picks the free function; without it the call would find this member again.
  [[noreturn]] void Fail(const std::string& what) const { ::Fail(source_, line_.number, what); }

  // Runs apply on every property; apply answers false for a property the kind does not have.
  template <class Apply>
  void ForEach(Apply apply) {
    // Properties are applied in the order written, and the first unknown one stops the line with
    // the earlier ones already applied.
    for (const DescriptionProperty& property : line_.properties) {
      current_ = &property;
      if (!apply(property.name)) {
        Fail("unknown property " + property.name + " of " + line_.kind);
      }
    }
    // The value readers look at current_, so they may be called only from within apply. What a
    // Read function needs after the loop, it copies into its own variables.
    current_ = nullptr;
  }

  const DescriptionValue& Value() const { return current_->value; }

  // Numbers, booleans, colours, identifiers and handler names all pass through here, so none of
  // them may be quoted: Left="12" is refused.
  const std::string& Word() const {
    if (Value().kind != DescriptionValue::Kind::Word) {
      Fail(current_->name + " takes a plain value");
    }
    return Value().text;
  }

  // Reads a decimal or 0x number with an optional minus. For -0x10 the sign comes off, then the
  // prefix, the digits 10 give a magnitude of 16 in base 16, and the result is -16. Leading zeros
  // do not mean octal: 010 is ten.
  std::int64_t Integer(std::int64_t min, std::int64_t max) const {
    const std::string& text = Word();
    std::int64_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    bool negative = first != last && *first == '-';
    if (negative) {
      ++first;
    }
    int base = 10;
    // Asks for at least one character after the prefix. A bare 0x stays decimal and fails below,
    // because the parse stops at the x.
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
      base = 16;
      first += 2;
    }
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(first, last, magnitude, base);
    // end must reach last, or 12px would pass as 12. The limit on the magnitude keeps both the
    // cast and the negation from overflowing; it also excludes the lowest 64-bit value, whose
    // magnitude is one too large.
    if (first == last || *first == '-' || *first == '+' || error != std::errc() || end != last ||
        magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      Fail("invalid integer " + text + " for " + current_->name);
    }
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (value < min || value > max) {
      Fail("value " + text + " out of range for " + current_->name);
    }
    return value;
  }

  int Int() const {
    return static_cast<int>(
        Integer(std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  }

  // Takes exactly true and false; True, yes and 1 are errors.
  bool Bool() const {
    const std::string& text = Word();
    if (text == "true") {
      return true;
    }
    if (text == "false") {
      return false;
    }
    Fail("invalid boolean " + text + " for " + current_->name);
  }

  // A word or a string.
  const std::string& Text() const {
    if (Value().kind == DescriptionValue::Kind::Resource) {
      Fail(current_->name + " takes no resource");
    }
    return Value().text;
  }

  const std::string& String() const {
    if (Value().kind != DescriptionValue::Kind::String) {
      Fail(current_->name + " takes a double-quoted string");
    }
    return Value().text;
  }

  // The names must match exactly, and the caller's map decides which exist.
  template <class Enum>
  Enum Identifier(const std::map<std::string, Enum>& names) const {
    const std::string& text = Word();
    auto found = names.find(text);
    if (found == names.end()) {
      Fail("unknown value " + text + " for " + current_->name);
    }
    return found->second;
  }

  // Tries the names first, then a number in the same byte order as the table: 0x00FF0000 equals
  // clBlue.
  std::uint32_t Color() const {
    const std::string& text = Word();
    std::uint32_t color = 0;
    if (ColorFromName(text, color)) {
      return color;
    }
    // A minus is sent to Integer too, so that -1 is reported as out of range and not as an unknown
    // colour.
    if (!text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) {
      return static_cast<std::uint32_t>(Integer(0, 0xFFFFFFFF));
    }
    Fail("unknown colour " + text + " for " + current_->name);
  }

  // Looks the name up in the table the form supplied. An entry that holds an empty function counts
  // as unknown, so a handler that was never bound shows when the form is built and not at the
  // first event.
  TNotifyEvent Notify() const {
    const std::string& name = Word();
    auto found = handlers_.notify.find(name);
    if (found == handlers_.notify.end() || !found->second) {
      Fail("unknown handler " + name + " for " + current_->name);
    }
    return found->second;
  }

  TCloseEvent Close() const {
    const std::string& name = Word();
    auto found = handlers_.close.find(name);
    if (found == handlers_.close.end() || !found->second) {
      Fail("unknown handler " + name + " for " + current_->name);
    }
    return found->second;
  }

  std::string ResourceText() const {
    if (Value().kind != DescriptionValue::Kind::Resource) {
      Fail(current_->name + " takes @resource");
    }
    // Asked here so that the error names the line that wanted the resource.
    if (!HasEmbeddedResource(Value().text)) {
      Fail("resource " + Value().text + " not found");
    }
    return EmbeddedResourceText(Value().text);
  }

  // A picture is named by a plain word or a string, without the @ that Lines needs for a resource.
  const std::string& PictureName() const { return Text(); }

 private:
  const DescriptionLine& line_;
  const std::string& source_;
  const THandlerTable& handlers_;
  const DescriptionProperty* current_ = nullptr;
};

// The properties every control has; false when name is not one of them.
bool ApplyControlProperty(TControl& control, LineReader& in, const std::string& name) {
  if (name == "Left") {
    // Each of these four changes one side of the bounds and passes the other three back as they
    // are, so they may come in any order.
    control.SetBounds(in.Int(), control.Top(), control.Width(), control.Height());
  } else if (name == "Top") {
    control.SetBounds(control.Left(), in.Int(), control.Width(), control.Height());
  } else if (name == "Width") {
    // The size runs from 0 to 1048576 (1 << 20); Left and Top may be negative.
    control.SetBounds(control.Left(), control.Top(), static_cast<int>(in.Integer(0, 1 << 20)),
                      control.Height());
  } else if (name == "Height") {
    control.SetBounds(control.Left(), control.Top(), control.Width(),
                      static_cast<int>(in.Integer(0, 1 << 20)));
  } else if (name == "Visible") {
    control.SetVisible(in.Bool());
  } else if (name == "Enabled") {
    control.SetEnabled(in.Bool());
  } else if (name == "TabOrder") {
    control.SetTabOrder(static_cast<int>(in.Integer(0, 0x7FFF)));
  } else {
    // ForEach turns this answer into the unknown property error.
    return false;
  }
  return true;
}

// Since the picture is loaded after all the properties, its size wins over Width and Height on the
// same line when AutoSize is true.
void ReadImage(TImage& image, LineReader& in) {
  std::string picture;
  in.ForEach([&](const std::string& name) {
    if (name == "AutoSize") {
      image.AutoSize = in.Bool();
    } else if (name == "Center") {
      image.Center = in.Bool();
    } else if (name == "Stretch") {
      image.Stretch = in.Bool();
    } else if (name == "Transparent") {
      image.Transparent = in.Bool();
    } else if (name == "Picture") {
      picture = in.PictureName();
    } else {
      return ApplyControlProperty(image, in, name);
    }
    return true;
  });
  // Loaded once the line is read, so that AutoSize holds whatever the order of the values.
  if (!picture.empty()) {
    // LoadPicture knows nothing of the description, so its message is thrown again with the source
    // and line in front.
    try {
      image.LoadPicture(picture);
    } catch (const Exception& e) {
      in.Fail(e.Message());
    }
  }
}

void ReadButton(TButton& button, LineReader& in) {
  in.ForEach([&](const std::string& name) {
    if (name == "Caption") {
      button.SetCaption(in.Text());
    } else if (name == "OnClick") {
      button.OnClick = in.Notify();
    } else {
      return ApplyControlProperty(button, in, name);
    }
    return true;
  });
}

void ReadMemo(TMemo& memo, LineReader& in) {
  static const std::map<std::string, TScrollStyle> scrollStyles = {
      {"ssNone", TScrollStyle::ssNone},
      {"ssHorizontal", TScrollStyle::ssHorizontal},
      {"ssVertical", TScrollStyle::ssVertical},
      {"ssBoth", TScrollStyle::ssBoth}};
  in.ForEach([&](const std::string& name) {
    if (name == "ScrollBars") {
      memo.ScrollBars = in.Identifier(scrollStyles);
    } else if (name == "Lines") {
      // The memo's text comes from a resource or from a quoted string; String refuses a plain word
      // here.
      if (in.Value().kind == DescriptionValue::Kind::Resource) {
        memo.Lines()->SetText(in.ResourceText());
      } else {
        memo.Lines()->SetText(in.String());
      }
    } else {
      return ApplyControlProperty(memo, in, name);
    }
    return true;
  });
}

void ReadProgressBar(TProgressBar& bar, LineReader& in) {
  // A limit that the line does not give keeps the bar's own value, 0 to 100 for a new bar. Applied
  // one at a time, Min=200 Max=300 would fail, since 200 lies above the old Max of 100.
  int min = bar.Min();
  int max = bar.Max();
  bool positioned = false;
  int position = 0;
  in.ForEach([&](const std::string& name) {
    if (name == "Min") {
      min = in.Int();
    } else if (name == "Max") {
      max = in.Int();
    } else if (name == "Position") {
      positioned = true;
      position = in.Int();
    } else {
      return ApplyControlProperty(bar, in, name);
    }
    return true;
  });
  // The range is set whole, so that Min and Max may come in either order.
  if (max < min) {
    in.Fail("Max below Min");
  }
  bar.SetRange(min, max);
  // Set after the range, because SetPosition clamps: with Position=250 Max=300, assigning at once
  // would keep 100. Without a Position nothing is assigned, so the observers are told nothing.
  if (positioned) {
    bar.SetPosition(position);
  }
}

// A timer is not a control, so Left, Visible and the like are unknown properties for it.
void ReadTimer(TTimer& timer, LineReader& in) {
  in.ForEach([&](const std::string& name) {
    if (name == "Interval") {
      timer.SetInterval(static_cast<std::uint32_t>(in.Integer(0, 0x7FFFFFFF)));
    } else if (name == "Enabled") {
      timer.SetEnabled(in.Bool());
    } else if (name == "OnTimer") {
      timer.OnTimer = in.Notify();
    } else {
      return false;
    }
    return true;
  });
}

// The form owns the new component and destroys it, so callers must not delete the pointer. The
// name is set at once, which lets ReadText find a later line that uses it again.
template <class T>
T* Make(TForm& form, const DescriptionLine& line) {
  auto* component = new T(&form);
  component->SetName(line.name);
  return component;
}

}  // namespace

// Leaves color untouched when the name is unknown.
bool ColorFromName(const std::string& name, std::uint32_t& color) {
  auto found = NamedColors().find(name);
  if (found == NamedColors().end()) {
    return false;
  }
  color = found->second;
  return true;
}

// Splits the text into lines and guarantees its caller a list that is not empty, with the form's
// line first and no other form line after it.
std::vector<DescriptionLine> ParseFormDescription(const std::string& text,
                                                  const std::string& source) {
  std::vector<DescriptionLine> lines;
  std::size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line needs no line break; start then lands beyond the text and ends the loop.
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string raw = text.substr(start, end - start);
    start = end + 1;
    // Counted before blank lines and comments are skipped, so that error messages give the line's
    // number in the text itself.
    ++number;
    // Text with Windows line ends leaves a carriage return here, which would otherwise become part
    // of the last value.
    if (!raw.empty() && raw.back() == '\r') {
      raw.pop_back();
    }
    std::size_t first = raw.find_first_not_of(" \t");
    // A # opens a comment only as the first visible character; further along it belongs to the
    // line.
    if (first == std::string::npos || raw[first] == '#') {
      continue;
    }
    DescriptionLine line = ParseLine(raw, source, number);
    if (lines.empty() && !line.isForm) {
      Fail(source, number, "the first line must describe the form");
    }
    if (!lines.empty() && line.isForm) {
      Fail(source, number, "a second form");
    }
    lines.push_back(std::move(line));
  }
  if (lines.empty()) {
    throw Exception(source + ": holds no form line");
  }
  return lines;
}

// The resource's name also serves as the source in the error messages.
void FormDescriptionReader::Read(TForm& form, const std::string& resourceName,
                                 const THandlerTable& handlers) {
  if (!HasEmbeddedResource(resourceName)) {
    throw Exception("Form description " + resourceName + " not found");
  }
  ReadText(form, EmbeddedResourceText(resourceName), resourceName, handlers);
}

void FormDescriptionReader::ReadText(TForm& form, const std::string& text,
                                     const std::string& source, const THandlerTable& handlers) {
  std::vector<DescriptionLine> lines = ParseFormDescription(text, source);

  // There is always a first line, as the parser throws when it finds none.
  const DescriptionLine& formLine = lines.front();
  form.SetName(formLine.name);
  form.class_name_ = formLine.kind;
  {
    static const std::map<std::string, TFormBorderStyle> borderStyles = {
        {"bsNone", TFormBorderStyle::bsNone},
        {"bsSingle", TFormBorderStyle::bsSingle},
        {"bsSizeable", TFormBorderStyle::bsSizeable},
        {"bsDialog", TFormBorderStyle::bsDialog},
        {"bsToolWindow", TFormBorderStyle::bsToolWindow},
        {"bsSizeToolWin", TFormBorderStyle::bsSizeToolWin}};
    LineReader in(formLine, source, handlers);
    in.ForEach([&](const std::string& name) {
      if (name == "Left") {
        form.left_ = in.Int();
      } else if (name == "Top") {
        form.top_ = in.Int();
      } else if (name == "ClientWidth") {
        form.client_width_ = static_cast<int>(in.Integer(0, 1 << 20));
      } else if (name == "ClientHeight") {
        form.client_height_ = static_cast<int>(in.Integer(0, 1 << 20));
      } else if (name == "BorderStyle") {
        form.border_style_ = in.Identifier(borderStyles);
      } else if (name == "BorderIcons") {
        // The list replaces the whole set: an icon it does not name is switched off.
        bool systemMenu = false, minimize = false, maximize = false;
        const std::string& list = in.Word();
        std::size_t start = 0;
        for (;;) {
          // For biSystemMenu,biMinimize the first comma is at 12, so the first item is characters
          // 0 to 11 and the next search starts at 13. An empty item, as after a trailing comma, is
          // an unknown value.
          std::size_t comma = list.find(',', start);
          std::string icon =
              list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
          if (icon == "biSystemMenu") {
            systemMenu = true;
          } else if (icon == "biMinimize") {
            minimize = true;
          } else if (icon == "biMaximize") {
            // biHelp is accepted but sets nothing.
            maximize = true;
          } else if (icon != "biHelp") {
            in.Fail("unknown value " + icon + " for BorderIcons");
          }
          if (comma == std::string::npos) {
            break;
          }
          start = comma + 1;
        }
        form.system_menu_ = systemMenu;
        form.minimize_ = minimize;
        form.maximize_ = maximize;
      } else if (name == "Color") {
        form.color_ = in.Color();
      } else if (name == "FontName") {
        form.font_name_ = in.Text();
      } else if (name == "FontHeight") {
        form.font_height_ = in.Int();
      } else if (name == "Caption") {
        form.SetCaption(in.Text());
      } else if (name == "DoubleBuffered") {
        form.SetDoubleBuffered(in.Bool());
      } else if (name == "OnClose") {
        form.OnClose = in.Close();
      } else {
        return false;
      }
      return true;
    });
  }

  for (std::size_t i = 1; i < lines.size(); ++i) {
    const DescriptionLine& line = lines[i];
    // Must come before Make, after which the component would find its own name. Component names
    // are compared without regard to case, so Start and START collide.
    if (form.FindComponent(line.name) != nullptr || line.name == form.Name()) {
      Fail(source, line.number, "a second component named " + line.name);
    }
    LineReader in(line, source, handlers);
    if (line.kind == "TImage") {
      auto* image = Make<TImage>(form, line);
      // Entered in line order, which is the order PicturesInDrawingOrder returns: an image on a
      // later line covers those before it.
      form.controls_.push_back(image);
      ReadImage(*image, in);
    } else if (line.kind == "TButton") {
      auto* button = Make<TButton>(form, line);
      form.controls_.push_back(button);
      ReadButton(*button, in);
    } else if (line.kind == "TMemo") {
      auto* memo = Make<TMemo>(form, line);
      form.controls_.push_back(memo);
      ReadMemo(*memo, in);
    } else if (line.kind == "TProgressBar") {
      auto* bar = Make<TProgressBar>(form, line);
      form.controls_.push_back(bar);
      ReadProgressBar(*bar, in);
    } else if (line.kind == "TTimer") {
      // The timer stays out of controls_, but the form still owns it and finds it by name.
      ReadTimer(*Make<TTimer>(form, line), in);
    } else {
      Fail(source, line.number, "unknown kind " + line.kind);
    }
  }
}

// The description is applied before the members of a derived form are constructed. If it throws,
// the constructor does not finish, and CreateForm sets its reference to null and passes the
// exception on.
TForm::TForm(TComponent* AOwner, const std::string& descriptionResource,
             const THandlerTable& handlers)
    : TComponent(AOwner) {
  FormDescriptionReader::Read(*this, descriptionResource, handlers);
}
