// What the two bars share: their background and ink colours and the background fill.
#pragma once

#include "internal/toolkit/ops/ops.hpp"
#include "internal/ui/element/element.hpp"
#include "internal/ui/shaper/shaper.hpp"

namespace vell::render {

constexpr element::Color kBarBackground{230, 230, 230, 255};
constexpr element::Color kBarInk{0, 0, 0, 255};

// Fills `rect` with the bar background; the clip is popped at once, so nothing after it is
// clipped to the bar.
inline void fillBarBackground(toolkit::ops::OpList& list, const toolkit::ops::Rect& rect) {
  toolkit::ops::ClipToken background = list.PushClip(rect);
  list.SetColor(shaper::ToOpsColor(kBarBackground));
  list.Paint();
  background.Pop();
}

}  // namespace vell::render
