// The process-wide state of the system, the widget layer and the Windows API seam, put back as a
// fresh process has it. A test program runs many cases in one process; each case starts from this.
#pragma once

namespace testing_support {

// Forgets the installed world, window system, message sink and application object, the run-time
// resources, the window and every global of app/, device/, protocol/ and image/. Owns nothing it
// forgets: call it only while no world, application or window of an earlier case is alive.
void ResetProcessState();

}  // namespace testing_support
