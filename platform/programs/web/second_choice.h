// The page's wait before a finished run's result is judged. A browser lets a page keep a device it
// was given only while the device stays plugged in, unless the device reports a serial number
// and a product name: the controller that restarts at the end of an update may come back unseen.
// When the bootloader has gone and no controller is seen, the page asks the person to choose the
// controller once more and the result waits for that choice, at most kSecondChoiceBoundMs; then
// the result is judged as everywhere else.
#pragma once

#include "platform/win/web/web_system.h"

namespace web_page {

inline constexpr unsigned kSecondChoiceBoundMs = 120000;

// Installs the wait (BeforeResultProbe) for the program on world.
void InstallSecondChoice(web_win::WebSystem& world);

}  // namespace web_page
