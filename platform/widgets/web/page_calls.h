// The page's side of the web window system, behind plain C++ calls: the elements that show a
// form on the page (the form's area, its pictures, its buttons, bars and memos), the page's title,
// the words for a screen reader, and the user's input the page queued. Only page_calls.cpp holds
// JavaScript; the window system itself is written against these calls.
//
// Elements are named by numbers the window system gives: a form's and each of its controls'.
// The first form made takes the page's own #form element; later ones get an element of their own.
#pragma once

#include <string>

namespace web_window {

// What the page queued for the program, in the order it came.
struct PageInput {
  enum class Kind {
    None,    // nothing more
    Click,   // a button was pressed (by the mouse or the keyboard): element is the button's
    Close,   // the page is being closed: element is the form's (0: the page as a whole)
    Rescale  // the page's device pixel ratio changed (zoom, another screen)
  } kind = Kind::None;
  int element = 0;
};

// Makes the page's object for the window system and its listeners (once; later calls do nothing).
void StartPage();

// --- a form ---
void MakeForm(int form, int width, int height, const std::string& colour, const std::string& font,
              int fontPixels);
void ShowFormElement(int form, bool shown);
void RemoveForm(int form);
void SetPageTitle(const std::string& title);
// The words a screen reader finds on the form (its accessible name and description); with
// announce, also said at once through the page's live region.
void SetFormWords(int form, const std::string& name, const std::string& description, bool announce);

// --- its controls (made hidden) ---
void MakePicture(int form, int element, const std::string& source);
void MakeButton(int form, int element, int tabIndex);
void MakeProgressBar(int form, int element);
void MakeMemo(int form, int element);
void PlaceElement(int element, int left, int top, int width, int height);
void ShowElement(int element, bool shown);
// Where a shown picture lies among the form's pictures: higher over lower.
void StackElement(int element, int level);
void SetPictureSource(int element, const std::string& source);
// A URL of the page for a picture the program carries whole (bytes, size), made once for each
// name and content.
std::string PictureUrl(const std::string& name, const unsigned char* bytes, int size);
void EnableElement(int element, bool enabled);
void SetButtonCaption(int element, const std::string& caption);
void SetBar(int element, int min, int max, int position);
void SetMemoText(int element, const std::string& text);

// --- the page ---
double DevicePixelRatio();
PageInput NextPageInput();
// Whether the page queued input the program has not taken yet.
bool HasPageInput();
// Whether the page asks the user before it closes (the program holds a device).
void GuardPageClose(bool guard);
// Shows a message the user must read on the page (and in the console).
void ShowPageMessage(const std::string& message);

}  // namespace web_window
