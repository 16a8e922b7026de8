// Whether there is an accessibility bus to connect to, found out before any library that
// would complain about its absence on standard error, or start a session bus, is touched.
#pragma once

#include <string>

namespace vell::toolkit::access {

// The session bus's address as the D-Bus libraries find it, short of starting one: the
// environment's, else the user's runtime bus socket; empty when there is neither.
std::string SessionBusAddress();

// Whether the session bus at `sessionAddress` knows an accessibility bus (asking may start
// one, as it does on a desktop). Quiet: nothing is printed, whatever fails.
bool HasAccessibilityBus(const std::string& sessionAddress);

}  // namespace vell::toolkit::access
