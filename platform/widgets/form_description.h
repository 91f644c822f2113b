// The window-description format: a text resource that names a form and its controls, one a
// line, with their design values and the handlers bound to their events.
//
//   # comment lines start with '#'; blank lines are ignored
//   form Form1: TForm1 Left=542 Top=315 ClientWidth=640 Color=clCream OnClose=FormClose
//   Button3: TButton Left=8 Top=424 Width=75 Height=25 Caption="Update" OnClick=Button3Click
//   Memo1: TMemo Visible=false ScrollBars=ssBoth Lines=@image.hex
//
// The first line that is not a comment is the form; every later line makes one component owned
// by the form, in order (the order of creation is the stacking order). A value is a word
// (integer, true/false, identifier, comma-separated identifiers, resource file name), a
// double-quoted string (with \" and \\) or @name, the lines of an embedded text resource.
#pragma once

#include <string>
#include <vector>

#include "platform/widgets/forms.h"

struct DescriptionValue {
  enum class Kind { Word, String, Resource };
  Kind kind = Kind::Word;
  std::string text;  // the word, the unescaped string, or the resource's name
};

struct DescriptionProperty {
  std::string name;
  DescriptionValue value;
};

struct DescriptionLine {
  int number = 0;  // 1-based line number in the description
  bool isForm = false;
  std::string name;  // e.g. "Button3"
  std::string kind;  // e.g. "TButton", or the form's class name
  std::vector<DescriptionProperty> properties;
};

// Splits a description into its lines; throws Exception naming the source and line when one
// does not follow the format, when the first line is not a form or a later one is.
std::vector<DescriptionLine> ParseFormDescription(const std::string& text,
                                                  const std::string& source);

// Builds a form from its description: the form's own values, then each component in order.
class FormDescriptionReader {
 public:
  // Reads the named resource into form; an unknown kind, property, value or handler, a duplicate
  // name or a missing resource throws Exception naming the line.
  static void Read(TForm& form, const std::string& resourceName, const THandlerTable& handlers);
  // The same from description text already at hand (source names it in messages).
  static void ReadText(TForm& form, const std::string& text, const std::string& source,
                       const THandlerTable& handlers);
};

// A colour by its name (clCream, clBtnFace, ...) as 0x00BBGGRR; false when the name is unknown.
bool ColorFromName(const std::string& name, std::uint32_t& color);
