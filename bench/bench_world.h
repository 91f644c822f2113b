// The emulated machine every benchmark of this program runs on, with the updater's window
// started on it.
#pragma once

#include "sim/test_driver.h"

namespace bench {

// The one world of this benchmark program, made and started (Form1 created and shown) on first
// use. The system's state is process-wide, one instance each: a second window or a second
// emulated system cannot live beside the first, and taking the first down does not return every
// global the window set to its initial value. So the world is built once and kept for the whole
// program; each benchmark leaves the bus as it found it (nothing plugged but what it plugged
// itself, and that unplugged again) and the window on an idle screen.
sim::TestDriver& World();

// Lets the world settle: pumps the notifications the bus has queued and runs the window's timers
// until nothing of a change is pending.
void Settle();

}  // namespace bench
