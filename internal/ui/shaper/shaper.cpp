// ShapeText and DrawShapedText: measure a line now, draw it later.
#include "internal/ui/shaper/shaper.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vell::shaper {

namespace text = toolkit::text;
namespace ops = toolkit::ops;

namespace {

// Whole pixels per em as a 26.6 value; sizes beyond what 26.6 holds saturate, NaN gives 0.
toolkit::Fixed PxPerEm(float pxPerSp, float sizeSp) {
  // The product is taken in double, so sizes such as 1e30 × 1e30 stay finite at 1e60 and reach the
  // limit checks below as ordinary numbers.
  const double metric = pxPerSp == 0 ? 1.0 : static_cast<double>(pxPerSp);
  const double wholePx = std::round(metric * static_cast<double>(sizeSp));
  // Largest whole pixel count whose raw value still fits: 33554431 × 64 = 2147483584, just under
  // the int32 maximum.
  constexpr std::int32_t kMaxWholePx = std::numeric_limits<std::int32_t>::max() / 64;
  // Must come before the limits: NaN compares false with both and would reach the integer cast,
  // which is undefined for it.
  if (std::isnan(wholePx)) return {};
  if (wholePx > kMaxWholePx) return toolkit::Fixed::FromInt(kMaxWholePx);
  if (wholePx < -kMaxWholePx) return toolkit::Fixed::FromInt(-kMaxWholePx);
  return toolkit::Fixed::FromInt(static_cast<std::int32_t>(wholePx));
}

// Saturates because a plain narrowing keeps only the low 32 bits: a width of 2^40 would become 0
// instead of "very wide".
std::int32_t ClampToInt32(std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace

text::LayoutParams LineLayout(const toolkit::frame::FrameContext& gtx, float sizeSp,
                              std::int64_t maxWidthPx) {
  text::LayoutParams params;
  params.PxPerEm = PxPerEm(gtx.Metric.PxPerSp, sizeSp);
  params.MaxWidth = ClampToInt32(maxWidthPx);
  params.MaxLines = 1;
  return params;
}

ShapedText ShapeText(const toolkit::frame::FrameContext& gtx, text::Shaper& shp,
                     std::string_view str, float sizeSp) {
  shp.Layout(LineLayout(gtx, sizeSp, kMaxLineWidthPx), str);
  std::vector<text::Glyph> glyphs;
  toolkit::Fixed cumWidth;
  std::int32_t height = 0;
  text::Glyph g;
  while (shp.NextGlyph(g)) {
    glyphs.push_back(g);
    cumWidth = AddAdvance(cumWidth, g.Advance);
    // Starts from 0, so a line whose glyphs all end above the top edge still reports height 0,
    // never a negative one.
    height = std::max(height, g.Y + g.Descent.Ceil());
  }
  // Keeps front() below off an empty vector; the caller gets a zero-sized text with an empty path
  // and call.
  if (glyphs.empty()) return {};
  // One line at most, so every glyph belongs to the one run.
  ShapedText st;
  // Floored once, after summing: three advances of 10.5 px give 31, where flooring each would give
  // 30.
  st.Width = cumWidth.Floor();
  // Path and bitmaps come from the same run, so both are relative to its first glyph, whose
  // position is kept beside them.
  st.PathSpec = shp.Shape(glyphs);
  st.Bitmaps = shp.Bitmaps(glyphs);
  st.FirstX = glyphs.front().X;
  st.FirstY = glyphs.front().Y;
  st.Height = height;
  return st;
}

void DrawShapedText(const toolkit::frame::FrameContext& gtx, float scale, const ShapedText& st,
                    unit::Dp x, unit::Dp y, element::Color col) {
  ops::OpList& list = *gtx.Ops;
  const unit::Px xPx = unit::ToPx(x, scale);
  const unit::Px yPx = unit::ToPx(y, scale);
  ops::Recording macro = list.Record();
  // Only the Dp position is cut to whole pixels; the first glyph's own fraction survives into the
  // offset.
  const float offX = static_cast<float>(xPx) + st.FirstX.ToFloat();
  const float offY = static_cast<float>(yPx) + static_cast<float>(st.FirstY);
  ops::TransformToken offset = list.PushOffset({offX, offY});
  ops::ClipToken clip = list.PushClip(st.PathSpec);
  list.SetColor(ToOpsColor(col));
  list.Paint();
  // The clip ends before the colour glyphs are added, so the outline doesn't cut them; the offset
  // stays, as they share its origin.
  clip.Pop();
  if (!st.Bitmaps.Empty()) list.Add(st.Bitmaps);
  offset.Pop();
  list.Add(macro.Stop());
}

}  // namespace vell::shaper
