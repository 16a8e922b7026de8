// The display's end seen from a thread of its own: where the main thread cannot report it
// (waiting for a lock a thread parked for good holds, or stuck in a GL driver on the dead
// connection), this thread does. Shared by the backends.
#pragma once

#include <string>

#include "internal/toolkit/platform/platform.hpp"

namespace vell::toolkit::platform {

// Watches `fd`, a display connection, for its peer's hang-up, without reading it: idle, the
// thread never wakes. Calls `onLost(lostText)` once when the connection ends. False when no
// thread can be had; the main thread still reports the loss wherever it can.
bool WatchForHangUp(int fd, LostHandler onLost, std::string lostText);

}  // namespace vell::toolkit::platform
