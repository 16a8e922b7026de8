// One-line texts for the renderer: lay a string out and measure it now (ShapeText), draw
// it later at a position (DrawShapedText).
#pragma once

#include <cstdint>
#include <string_view>

#include "internal/toolkit/frame/frame.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/text/fixed.hpp"
#include "internal/toolkit/text/text.hpp"
#include "internal/ui/element/element.hpp"
#include "internal/ui/unit/unit.hpp"

namespace vell::shaper {

// A laid-out line, valid for the frame it was made in (its path and call refer to the
// shaper's caches).
struct ShapedText {
  unit::Px Width = 0;               // sum of the advances, floored to whole pixels
  toolkit::ops::PathSpec PathSpec;  // outline, origin at the first glyph on the baseline
  toolkit::ops::Call Bitmaps;       // the colour glyphs, same origin; may be empty
  toolkit::Fixed FirstX;            // first glyph's origin from the text's left edge
  std::int32_t FirstY = 0;          // first glyph's baseline below the text's top edge
  std::int32_t Height = 0;          // from the top edge to the lowest descent, whole pixels
};

// The widest line ShapeText (and the renderer's drawText) lays out.
inline constexpr std::int32_t kMaxLineWidthPx = 1000;

// The layout every renderer text uses: `sizeSp` at the frame's pixels per Sp (0 counts as
// 1) rounded to whole pixels, at most `maxWidthPx` wide, one line, everything else default.
toolkit::text::LayoutParams LineLayout(const toolkit::frame::FrameContext& gtx, float sizeSp,
                                       std::int64_t maxWidthPx);

// Lays `str` out on `shp` (at most kMaxLineWidthPx wide) and keeps what drawing it needs.
ShapedText ShapeText(const toolkit::frame::FrameContext& gtx, toolkit::text::Shaper& shp,
                     std::string_view str, float sizeSp);

// Adds one macro call to gtx's list that draws `st` with its top-left corner at (x, y),
// converted to pixels at `scale`.
void DrawShapedText(const toolkit::frame::FrameContext& gtx, float scale, const ShapedText& st,
                    unit::Dp x, unit::Dp y, element::Color col);

// 32-bit 26.6 accumulation of advances that wraps rather than overflows.
inline toolkit::Fixed AddAdvance(toolkit::Fixed sum, toolkit::Fixed advance) {
  return toolkit::Fixed::FromRaw(static_cast<std::int32_t>(
      static_cast<std::int64_t>(sum.Raw()) + static_cast<std::int64_t>(advance.Raw())));
}

inline toolkit::ops::Color ToOpsColor(element::Color c) { return {c.R, c.G, c.B, c.A}; }

}  // namespace vell::shaper
