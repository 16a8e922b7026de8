// The smallest window the screen lays out in: found by laying the screen out and measuring
// what the renderer would show, so it follows the texts' real widths at the scale and theme.
#pragma once

#include <functional>

#include "internal/toolkit/frame/frame.hpp"
#include "internal/ui/element/element.hpp"
#include "internal/ui/render/render.hpp"
#include "internal/ui/unit/unit.hpp"

namespace vell::render {

struct MinSizeDp {
  unit::Dp Width = 0;
  unit::Dp Height = 0;
};

// How the screen is laid out for a window of a size in Dp (state::EditorLayout).
using ScreenLayout = std::function<element::List(unit::Dp widthDp, unit::Dp heightDp)>;

// The smallest whole-Dp size at `metric` at which nothing the bars show runs into another
// part: the width at which the status bar's second row (cut icon and glyphs) and the bottom
// bar's three texts each stay apart, left to right in their order on a wide screen, and the
// height at which the bars, with everything they show, stay apart top to bottom. Lays the
// screen out at a few sizes with `renderer` (whose scale is the same afterwards), so its
// shaper's caches hold the bars' texts at that scale.
MinSizeDp MinWindowSize(Renderer& renderer, const ScreenLayout& layout,
                        const toolkit::frame::Metric& metric);

}  // namespace vell::render
