// The X11 backend on libxcb.
#pragma once

#include <memory>

#include "internal/toolkit/platform/platform.hpp"

namespace vell::toolkit::platform::x11 {

// Connects to the X server DISPLAY names. An error text when it cannot be reached.
Result<std::unique_ptr<Backend>> Connect(LostHandler onLostElsewhere);

}  // namespace vell::toolkit::platform::x11
