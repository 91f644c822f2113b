// The web window system: a form shown on the page that runs the program in a browser, its
// elements made and changed through the page's DOM (page_calls.h). The first form shows in the
// page's #form element; its caption is the page's title.
//
// What it provides of the window-system contract (docs/window-system.md):
//   pictures and scales  each picture an <img> of the page's folder of renderings, at its place
//                        and size in CSS pixels, stacked in the widget layer's composition order;
//                        the rendering for the page's devicePixelRatio (RenderingFor), taken
//                        again when the ratio changes (zoom, another screen)
//   accessibility        the form's words as the form element's aria-label and aria-description,
//                        a changed screen's words said at once through an assertive live region;
//                        buttons are <button> elements, reached by the keyboard in tab order
//   placement            where the page puts #form: a page has no screen to place a window on
//   DPI                  the page's devicePixelRatio, fractional; the browser scales the
//                        form's CSS pixels (the page's zoom does the rest)
//   repaint moments      what changed since the last moment handed to the page at once; the
//                        browser draws it at its next frame, when the program's wait gives the
//                        page its turn
//   client area to PNG   no: SaveClientArea answers false (a test takes the browser's screenshot)
//   error box            the message on the page (#notice) and in the console
//   rules it cannot keep none: every rule holds in Chromium
//                        (tests/widgets/web/web_window_system_rules_test.cpp, a page that
//                        reads back the page's elements, their pixels and its live region)
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/widgets/spoken_screen_tracker.h"
#include "platform/widgets/window_system.h"

class TImage;

class WebWindowSystem : public WindowSystem {
 public:
  // pictureFolder: where the page serves the pictures' renderings, ending in "/". holdsDevice:
  // asked at each repaint moment and each idle turn; while it answers true the page asks the user
  // before it closes (closing a page gives the program no turn to hand the device back).
  explicit WebWindowSystem(std::string pictureFolder = "pictures/",
                           std::function<bool()> holdsDevice = {});
  ~WebWindowSystem() override;
  WebWindowSystem(const WebWindowSystem&) = delete;
  WebWindowSystem& operator=(const WebWindowSystem&) = delete;

  win::HWND CreateNativeWindow(TForm& form) override;
  void ShowForm(TForm& form) override;
  void HideForm(TForm& form) override;
  void DestroyForm(TForm& form) override;
  void ControlChanged(TControl& control) override;
  void FormChanged(TForm& form) override;
  void Repaint(TForm& form) override;
  // Moves the clicks and close requests the page queued into the application's queue, in order;
  // takes a changed device pixel ratio.
  void PumpInput() override;
  // Lets the world run for at most maxMs (its wait gives the browser's event loop its turn); the
  // page's input ends the wait early.
  void Idle(win::DWORD maxMs) override;
  // Shows the message on the page and in the console.
  void ShowException(const std::string& message) override;
  // The page's pixels are the browser's: always false.
  bool SaveClientArea(TForm& form, const std::string& path) override;

 private:
  // What the page shows of one control now (what it was last told).
  struct Element {
    enum class Kind { Picture, Button, Bar, Memo } kind = Kind::Picture;
    int id = 0;
    TControl* control = nullptr;
    bool visible = false;
    bool enabled = true;
    int left = 0, top = 0, width = 0, height = 0;
    int level = 0;       // a picture's place in the stack
    std::string source;  // a picture's rendering; a button's caption
    int min = 0, max = 0, position = -1;
    bool textGiven = false;  // a memo's
  };
  struct Window {
    int id = 0;
    bool shown = false;
    std::vector<Element> elements;  // in the form's creation order
    SpokenScreenTracker spoken;
    std::vector<const TImage*> drawn;  // kept from one repaint moment to the next
  };

  Window* FindWindow(const TForm& form);
  Element* FindElement(Window& window, const TControl& control);
  // Tells the page what changed of a button, bar or memo.
  void SyncNative(Element& element);
  // Tells the page what changed of the pictures: which show, their stack, their renderings.
  void SyncPictures(const TForm& form, Window& window);
  void SyncPlace(Element& element);
  void Speak(const TForm& form, Window& window, bool announce);
  void GuardClose();
  std::string SourceOf(const TImage& image) const;

  std::string picture_folder_;
  std::function<bool()> holds_device_;
  double ratio_ = 1.0;
  int next_id_ = 1;
  int guard_ = -1;  // what the page was last told: -1 nothing yet
  std::map<const TForm*, Window> windows_;
};
