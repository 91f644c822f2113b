// The rules every window system keeps, written once and checked against each one that can run in
// the tests: headless (test_widgets), Qt on its offscreen platform (test_qt) and Win32 under Wine
// (test_wine.exe, the wine.window-system-rules test). docs/window-system.md states the same rules
// call by call.
//
// Each rule runs on a small form of its own (two overlapping pictures of plain colours, a button,
// a progress bar, two timers), shown by the window system under test, on a world with a virtual
// clock. What the window shows is read back through the window system's own side: its pixels, its
// native controls, its accessibility bridge. A window system that cannot keep a rule names it and
// says why, and the rule is passed over by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TButton;
class TControl;
class TForm;
class TProgressBar;

namespace window_rules {

// One window system under test, read back as a person (or a screen reader) meets it.
class Screen {
 public:
  virtual ~Screen() = default;
  virtual std::string Name() const = 0;
  // The colour a person sees at (x, y) of the form's client area (the form's own pixels), as
  // 0xRRGGBB.
  virtual std::uint32_t ColourAt(TForm& form, int x, int y) = 0;
  // What the native control of a button, bar or memo shows.
  virtual bool Shows(TControl& control) = 0;
  virtual bool Enabled(TControl& control) = 0;
  virtual std::string Caption(TButton& button) = 0;
  virtual int Position(TProgressBar& bar) = 0;
  // The name a screen reader reads for the form's window, and how many times a change of its
  // words was announced for the window so far.
  virtual std::string AccessibleName(TForm& form) = 0;
  virtual int Announcements(TForm& form) = 0;
  // Why this window system cannot keep the rule; empty when it can.
  virtual std::string Lacks(const std::string& rule) const {
    static_cast<void>(rule);
    return {};
  }
};

// Where a rule reports what did not hold (with the rule's source place).
class Checker {
 public:
  virtual ~Checker() = default;
  virtual void Fail(const std::string& what, const char* file, int line) = 0;
};

struct Rule {
  const char* name;
  void (*check)(Screen& screen, Checker& checker);
};

// Every rule, in the order a person would read them.
const std::vector<Rule>& Rules();

// Runs one rule: registers the rules' form and pictures, makes the application object and the
// form, shows it, checks the rule, and takes them down again. The caller has installed a world
// on a virtual clock and the window system under test.
void RunRule(const Rule& rule, Screen& screen, Checker& checker);

// The plain colour (0xRRGGBB) of the rules' picture of this name; 0xFF000000 for any other.
std::uint32_t PictureColour(const std::string& pictureName);

}  // namespace window_rules
