// The application's identity on its windows: the id they carry as their class (X11 WM_CLASS,
// Wayland app_id) and their icon. Internal to the window module.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/toolkit/image/image.hpp"
#include "internal/toolkit/platform/platform.hpp"
#include "internal/toolkit/window/window.hpp"

namespace vell::toolkit::window::identity {

// One picture at several sizes, as given.
using IconImages = platform::IconImages;

// The icon's PNGs decoded; those that do not decode, or decode to no pixels, are left out.
std::shared_ptr<const IconImages> Decode(const Icon& icon);

// The id SetAppId() gave the process; empty before.
const std::string& AppIdOfProcess();

}  // namespace vell::toolkit::window::identity
