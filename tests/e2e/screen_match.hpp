// Finding the vell screen in a compositor's output, and comparing it with what vell-snapshot
// renders: for the Wayland tests, where the window is a part of a larger picture.
#pragma once

#include <optional>
#include <string>

#include "internal/toolkit/image/image.hpp"

namespace vell::e2e {

// Where the vell screen shows inside the compositor's output, in pixels.
struct Screen {
  int X = 0, Y = 0, Width = 0, Height = 0;
};

// Found by its status bar, whose top left corner sits `marginPx` in from the screen's (white
// around it), and by its bottom bar, which ends a margin above the screen's bottom edge.
std::optional<Screen> findScreen(const toolkit::image::Image& img, int marginPx);

// Pixels of `shown` at `at` that differ from `want`, with the first one; empty when none.
std::string difference(const toolkit::image::Image& shown, const Screen& at,
                       const toolkit::image::Image& want);

}  // namespace vell::e2e
