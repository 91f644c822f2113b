// The window-system rules (tests/widgets/window_system_rules.h) against the web window system, in
// a browser: a page (rules.html) runs every rule, or the one named in its address (?rule=NAME),
// on a world with a virtual clock, and reads back what the page shows through the page's own
// side: the element a person would hit at a point and that element's pixels, the buttons'
// and the bar's elements, the form's aria-label and the live region's announcements. Each result
// is a console line ("rule NAME: holds" or "rule NAME: FAILED at FILE:LINE: WHAT"), then
// "rules: N failed"; tests/widgets/web/web_window_rules.py reads them from a real Chromium.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/web/web_window_system.h"
#include "platform/widgets/window_system.h"
#include "tests/widgets/virtual_clock_system.h"
#include "tests/widgets/window_system_rules.h"

namespace {

// clang-format off
// The colour (0xRRGGBB) a person sees at (x, y) of the first form's area: the topmost element
// there that is not see-through, a picture's pixel read from its decoded image.
EM_ASYNC_JS(int, PageColourAt, (int x, int y), {
  const page = Module.updaterWindow;
  const area = page.forms.values().next().value;
  const box = area.getBoundingClientRect();
  const parse = (css) => {
    const parts = css.match(/[0-9.]+/g).map(Number);
    if (parts.length > 3 && parts[3] === 0) return -1;
    return (parts[0] << 16) | (parts[1] << 8) | parts[2];
  };
  for (const node of document.elementsFromPoint(box.left + x + 0.5, box.top + y + 0.5)) {
    if (!area.contains(node)) continue;
    if (node.tagName === "IMG") {
      await node.decode();
      const canvas = document.createElement("canvas");
      canvas.width = node.naturalWidth;
      canvas.height = node.naturalHeight;
      const context = canvas.getContext("2d");
      context.drawImage(node, 0, 0);
      const px = Math.floor((x - node.offsetLeft) * node.naturalWidth / node.offsetWidth);
      const py = Math.floor((y - node.offsetTop) * node.naturalHeight / node.offsetHeight);
      const pixel = context.getImageData(px, py, 1, 1).data;
      if (pixel[3] === 255) return (pixel[0] << 16) | (pixel[1] << 8) | pixel[2];
      continue;
    }
    const colour = parse(getComputedStyle(node).backgroundColor);
    if (colour >= 0) return colour;
  }
  return 0xFF000000 | 0;
});

EM_JS(int, PageElementState, (const char* kind, int left, int top), {
  // A native control is found by its place: the rules' form has one control at each.
  const page = Module.updaterWindow;
  const area = page.forms.values().next().value;
  const wanted = UTF8ToString(kind);
  for (const node of area.children) {
    if (parseInt(node.style.left) !== left || parseInt(node.style.top) !== top) continue;
    if (wanted === "shows") return node.hidden ? 0 : 1;
    if (wanted === "enabled") return node.disabled ? 0 : 1;
    if (wanted === "position") return Number(node.getAttribute("aria-valuenow"));
  }
  return -1;
});

EM_JS(char*, PageButtonCaption, (int left, int top), {
  const area = Module.updaterWindow.forms.values().next().value;
  let text = "";
  for (const node of area.querySelectorAll("button")) {
    if (parseInt(node.style.left) === left && parseInt(node.style.top) === top) {
      text = node.textContent;
    }
  }
  const length = lengthBytesUTF8(text) + 1;
  const copy = _malloc(length);
  stringToUTF8(text, copy, length);
  return copy;
});

EM_JS(char*, PageAccessibleName, (), {
  const area = Module.updaterWindow.forms.values().next().value;
  const text = area.getAttribute("aria-label") || "";
  const length = lengthBytesUTF8(text) + 1;
  const copy = _malloc(length);
  stringToUTF8(text, copy, length);
  return copy;
});

// How many times the live region's text was changed: a reader says each change at once.
EM_JS(int, PageAnnouncements, (), {
  const page = Module.updaterWindow;
  if (!page.announcements) {
    page.announcements = {count: 0};
    new MutationObserver((changes) => { page.announcements.count += 1; })
        .observe(page.spoken, {childList: true, characterData: true, subtree: true});
  }
  return page.announcements.count;
});

// A mutation observer reports at the end of the current task: a turn of the page's loop lets
// the count catch up.
EM_ASYNC_JS(void, PageTurn, (), {
  await new Promise((resolve) => setTimeout(resolve, 0));
});

EM_JS(void, PageSay, (const char* line), {
  console.log(UTF8ToString(line));
});

EM_JS(void, PageFinished, (), {
  window.rulesFinished = true;
});

EM_JS(char*, PageRuleAsked, (), {
  const text = new URLSearchParams(location.search).get("rule") || "";
  const length = lengthBytesUTF8(text) + 1;
  const copy = _malloc(length);
  stringToUTF8(text, copy, length);
  return copy;
});
// clang-format on

std::string Taken(char* text) {
  std::string copy(text);
  std::free(text);
  return copy;
}

class WebScreenReader : public window_rules::Screen {
 public:
  std::string Name() const override { return "web"; }
  std::uint32_t ColourAt(TForm& /*form*/, int x, int y) override {
    return static_cast<std::uint32_t>(PageColourAt(x, y));
  }
  bool Shows(TControl& control) override { return State("shows", control) == 1; }
  bool Enabled(TControl& control) override { return State("enabled", control) == 1; }
  std::string Caption(TButton& button) override {
    return Taken(PageButtonCaption(button.Left(), button.Top()));
  }
  int Position(TProgressBar& bar) override { return State("position", bar); }
  std::string AccessibleName(TForm& /*form*/) override { return Taken(PageAccessibleName()); }
  int Announcements(TForm& /*form*/) override {
    PageAnnouncements();
    PageTurn();
    return PageAnnouncements();
  }

 private:
  static int State(const char* kind, TControl& control) {
    return PageElementState(kind, control.Left(), control.Top());
  }
};

class ConsoleChecker : public window_rules::Checker {
 public:
  void Fail(const std::string& what, const char* file, int line) override {
    failures +=
        std::string(failures.empty() ? "" : "; ") + file + ":" + std::to_string(line) + ": " + what;
  }
  std::string failures;
};

}  // namespace

int main() {
  const std::string asked = Taken(PageRuleAsked());
  int failed = 0;
  for (const window_rules::Rule& rule : window_rules::Rules()) {
    if (!asked.empty() && asked != rule.name) {
      continue;
    }
    widgets_test::VirtualClockSystem world(0xFFFFFFFFu - 100u);
    WebWindowSystem windows;
    WebScreenReader screen;
    ConsoleChecker checker;
    win::InstallSystem(&world);
    InstallWindowSystem(&windows);
    window_rules::RunRule(rule, screen, checker);
    InstallWindowSystem(nullptr);
    win::InstallSystem(nullptr);
    const std::string line = std::string("rule ") + rule.name + ": " +
                             (checker.failures.empty() ? "holds" : "FAILED at " + checker.failures);
    PageSay(line.c_str());
    failed += checker.failures.empty() ? 0 : 1;
  }
  PageSay(("rules: " + std::to_string(failed) + " failed").c_str());
  PageFinished();
  return 0;
}
