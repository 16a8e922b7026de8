// Signals on a display connection that can go away at any moment. Shared by the backends.
#pragma once

namespace vell::toolkit::platform {

// A write to a display that has gone fails with EPIPE, reported as the lost connection it
// is, instead of ending the process by SIGPIPE. Caught by a handler that does nothing rather
// than ignored: a caught signal goes back to its default in every program started from here.
void IgnoreBrokenPipes();

}  // namespace vell::toolkit::platform

namespace vell::toolkit::platform {

// SIGTERM and SIGINT, where they have their default action, become a close of the window, as
// a user's request to quit: the handler notes it and writes to `wakeFd` (an eventfd the main
// loop waits on). Once per process.
void CloseOnQuitSignals(int wakeFd);
// Whether one of those signals has come.
bool QuitSignalled();

}  // namespace vell::toolkit::platform
