#pragma once

#include <functional>

namespace zt::platform {

// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C in a terminal) end
// the program the way its "Exit" command does, so settings are saved and the
// SIP engine unregisters. The signal handler only writes to a pipe; the exit
// runs on the user-interface thread once its event loop takes the notice. A
// second signal while that is in progress gets the default action, so a stuck
// exit can still be ended. Also keeps libraries loaded later (SDL) from taking
// the signals over.

// Call once, right after the QApplication exists and before anything else.
void WatchTerminationSignals();

// What a signal does once the main window is up; until then (and when empty)
// the event loop is simply asked to quit.
void SetTerminationHandler(std::function<void()> onSignal);

} // namespace zt::platform
