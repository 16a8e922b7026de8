// The application's identity on its windows: the class SDL gives them (X11 WM_CLASS, Wayland
// app_id) and their icon. Internal to the window module.
#pragma once

#include <memory>
#include <vector>

#include "internal/toolkit/image/image.hpp"
#include "internal/toolkit/platform/platform.hpp"
#include "internal/toolkit/window/window.hpp"

struct SDL_Window;

namespace vell::toolkit::window::identity {

// One picture at several sizes, as given.
using IconImages = platform::IconImages;

// The icon's PNGs decoded; those that do not decode, or decode to no pixels, are left out.
std::shared_ptr<const IconImages> Decode(const Icon& icon);

// On a window that is made and not yet shown, or on a change: its icon. SDL takes one size
// (the largest); on X11 the window's _NET_WM_ICON then lists every size. No images: nothing.
void ApplyIcon(SDL_Window* window, const IconImages& images);


// The id SetAppId() gave the process; empty before.
const std::string& AppIdOfProcess();

}  // namespace vell::toolkit::window::identity
