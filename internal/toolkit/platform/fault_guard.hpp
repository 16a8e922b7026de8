// A fault in a library on a dead display connection: a GL driver dereferences the reply a
// dead connection never gave. Once the display is known gone, the faulting thread is parked
// (the display's loss is reported elsewhere); any other fault stays the crash it was, with
// whatever handled it before (a sanitizer's report). Shared by the backends.
#pragma once

namespace vell::toolkit::platform {

// Async-signal-safe: whether the display has gone, waiting up to `waitMs` for the connection's
// end to show (the server's sockets close one after another as it dies).
using DisplayEnded = bool (*)(int waitMs);

// Guards SIGSEGV, SIGBUS and SIGABRT from now on. Once per process.
void ParkFaultsOnLostDisplay(DisplayEnded ended);

}  // namespace vell::toolkit::platform
