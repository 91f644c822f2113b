// What a screen reader hears of a form's window on Windows. The window's client area is all
// pictures, so it is given the words they show as its accessible name and description (Microsoft
// Active Accessibility's dynamic annotation of the window's client object), and each change is
// told through WinEvents.
#pragma once

#include <string>

namespace win32_native {

// Names and describes the client area of window (an HWND) and raises EVENT_OBJECT_NAMECHANGE and
// EVENT_OBJECT_DESCRIPTIONCHANGE for it; with announce also EVENT_SYSTEM_ALERT, which a reader
// speaks whatever has the focus. Texts are UTF-8. Where the system offers no annotation service
// the events are still raised.
void SpeakClientArea(void* window, const std::string& name, const std::string& description,
                     bool announce);

}  // namespace win32_native
