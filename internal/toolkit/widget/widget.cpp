// The theme's lazily built shaper and the label widget: lays text out within the frame's
// constraints and paints its glyphs as clip outlines filled with the text colour.
#include "internal/toolkit/widget/widget.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace vell::toolkit::widget {
namespace {

// Glyphs are painted in batches of at most this many, so painting allocates nothing per
// glyph; a longer line costs one more transform, outline and bitmap call per batch.
constexpr std::size_t kRunCapacity = 32;

std::int32_t saturateToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

float pxPerSpOf(const frame::Metric& metric) { return metric.PxPerSp == 0 ? 1.0f : metric.PxPerSp; }

// The largest value 26.6 fixed point holds, in 64ths.
constexpr double kMaxFixedRaw = std::numeric_limits<std::int32_t>::max();

// Sp to 26.6 pixels with the product rounded to a 64th; NaN or negative gives 0.
Fixed spToFixed(float sizeSp, float pxPerSp) {
  const double raw = std::round(static_cast<double>(sizeSp) * pxPerSp * 64.0);
  if (!(raw > 0)) return Fixed{};
  return Fixed::FromRaw(static_cast<std::int32_t>(std::min(raw, kMaxFixedRaw)));
}

// Whole pixels per em: the product in double precision, halves rounded away from zero.
Fixed wholePxPerEm(float sizeSp, float pxPerSp) {
  const double px = std::round(static_cast<double>(sizeSp) * pxPerSp);
  if (!(px > 0)) return Fixed{};
  return Fixed::FromInt(static_cast<std::int32_t>(std::min(px, kMaxFixedRaw / 64)));
}

// A rectangle in pixels that grows to include what is added to it.
struct Extent {
  double MinX = std::numeric_limits<double>::infinity();
  double MinY = std::numeric_limits<double>::infinity();
  double MaxX = -std::numeric_limits<double>::infinity();
  double MaxY = -std::numeric_limits<double>::infinity();

  void Add(double minX, double minY, double maxX, double maxY) {
    MinX = std::min(MinX, minX);
    MinY = std::min(MinY, minY);
    MaxX = std::max(MaxX, maxX);
    MaxY = std::max(MaxY, maxY);
  }
  bool Empty() const { return MinX > MaxX; }
};

// The glyph's line box: from its origin to its advance, from ascent above the baseline to
// descent below it. A zero-advance glyph (a combining mark) counts as one pixel wide.
struct GlyphBox {
  std::int64_t Left, Top, Right, Bottom;
};

// Whole pixels, rounded down and up, of a 26.6 sum that may not fit 32 bits (huge sizes).
std::int64_t floorPx(std::int64_t raw) { return raw >> 6; }
std::int64_t ceilPx(std::int64_t raw) { return (raw + 63) >> 6; }
std::int64_t rightEdgeRaw(const text::Glyph& g) {
  return std::int64_t{g.X.Raw()} + g.Advance.Raw();
}

GlyphBox boxOf(const text::Glyph& g) {
  const std::int64_t left = floorPx(g.X.Raw());
  const std::int64_t right = std::max(ceilPx(rightEdgeRaw(g)), left + 1);
  return {left, g.Y - ceilPx(g.Ascent.Raw()), right, g.Y + ceilPx(g.Descent.Raw())};
}

bool overlaps(const GlyphBox& box, frame::Point max) {
  return box.Left < max.X && box.Right > 0 && box.Top < max.Y && box.Bottom > 0;
}

// The laid-out text's size: the right edge of its widest line and the last line's descent
// below the last baseline.
class TextMeasure {
 public:
  void Add(const text::Glyph& g) {
    if (!any_) baseline_ = g.Y;
    any_ = true;
    width_ = std::max(width_, ceilPx(rightEdgeRaw(g)));
    if (lineEnded_) lineDescent_ = Fixed{};
    lineEnded_ = (g.Flags & text::FlagLineBreak) != 0;
    lastBaseline_ = g.Y;
    lineDescent_ = std::max(lineDescent_, g.Descent);
  }
  frame::Point Size() const {
    if (!any_) return {};
    return {width_, lastBaseline_ + ceilPx(lineDescent_.Raw())};
  }
  std::int64_t Baseline() const { return baseline_; }

 private:
  bool any_ = false;
  bool lineEnded_ = false;
  std::int64_t width_ = 0;
  std::int64_t baseline_ = 0;
  std::int64_t lastBaseline_ = 0;
  Fixed lineDescent_;
};

// Paints runs of glyphs of one line, each inside its own offset to the run's first glyph:
// the outline clipped and filled with the colour, then the colour glyphs' bitmaps. Records
// into a macro, opened at the first painted run, so that the clip around the whole can be
// sized by the ink once it is known.
class GlyphPainter {
 public:
  GlyphPainter(ops::OpList& list, text::Shaper& shaper, ops::Color color)
      : list_(list), shaper_(shaper), color_(color) {}

  void Add(const text::Glyph& g) {
    run_[count_++] = g;
    if (count_ == run_.size()) Flush();
  }

  void Flush() {
    if (count_ == 0) return;
    const std::span<const text::Glyph> run(run_.data(), count_);
    count_ = 0;
    const text::Glyph& first = run.front();
    const ops::Point origin{first.X.ToFloat(), static_cast<float>(first.Y)};
    const ops::Path outline = shaper_.Shape(run);
    const ops::Call bitmaps = shaper_.Bitmaps(run);
    if (outline.Empty() && bitmaps.Empty()) return;
    if (!recording_) recording_.emplace(list_.Record());
    auto offset = list_.PushOffset(origin);
    if (!outline.Empty()) {
      auto clip = list_.PushClip(outline);
      list_.SetColor(color_);
      list_.Paint();
      clip.Pop();
    }
    if (!bitmaps.Empty()) list_.Add(bitmaps);
    offset.Pop();
    addInk(origin, outline);
    addLineBoxes(run);
  }

  // Stops the recording; the empty call when nothing was painted.
  ops::Call Finish() {
    Flush();
    if (!recording_) return {};
    return recording_->Stop();
  }

  // Bounds of everything painted, in pixels from the text's origin.
  const Extent& Ink() const { return ink_; }

 private:
  void addInk(ops::Point origin, const ops::Path& outline) {
    for (const ops::PathPart& part : outline.Parts()) {
      const ops::Point lo = part.Shape->BoundsMin();
      const ops::Point hi = part.Shape->BoundsMax();
      const double x = double{origin.X} + part.Offset.X;
      const double y = double{origin.Y} + part.Offset.Y;
      ink_.Add(x + lo.X, y + lo.Y, x + hi.X, y + hi.Y);
    }
  }

  // Colour glyphs have no outline; their bitmaps fill the line box, which stands in for
  // their ink.
  void addLineBoxes(std::span<const text::Glyph> run) {
    for (const text::Glyph& g : run) {
      if ((g.Flags & text::FlagColor) == 0) continue;
      const GlyphBox box = boxOf(g);
      ink_.Add(static_cast<double>(box.Left), static_cast<double>(box.Top),
               static_cast<double>(box.Right), static_cast<double>(box.Bottom));
    }
  }

  ops::OpList& list_;
  text::Shaper& shaper_;
  ops::Color color_;
  std::array<text::Glyph, kRunCapacity> run_{};
  std::size_t count_ = 0;
  std::optional<ops::Recording> recording_;
  Extent ink_;
};

// How far the ink reaches past the rectangle (0, 0)-max on any side, in whole pixels.
std::int64_t overhangPx(const Extent& ink, frame::Point max) {
  if (ink.Empty()) return 0;
  const double reach = std::max({0.0, -ink.MinX, -ink.MinY, ink.MaxX - static_cast<double>(max.X),
                                 ink.MaxY - static_cast<double>(max.Y)});
  return static_cast<std::int64_t>(std::ceil(std::min(reach, 1e15)));
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

std::int64_t clampAxis(std::int64_t value, std::int64_t min, std::int64_t max) {
  return std::max(min, std::min(value, max));
}

}  // namespace

text::Shaper& Theme::Shaper() {
  if (shaper_ != nullptr) return *shaper_;
  if (!own_) own_ = std::make_shared<text::Shaper>(fonts::Default());
  return *own_;
}

LabelStyle Label(Theme& theme, float sizeSp, std::string text) {
  LabelStyle style;
  style.Color = theme.Palette.Fg;
  style.SelectionColor = theme.Palette.ContrastBg;
  style.SelectionColor.A = static_cast<std::uint8_t>(theme.Palette.ContrastBg.A * 96 / 255);
  style.Font = fonts::Font{theme.Face, fonts::Style::Regular, fonts::Weight::Normal};
  style.Text = std::move(text);
  style.TextSize = sizeSp;
  style.Shaper = &theme.Shaper();
  return style;
}

// Only glyphs whose line box overlaps the rectangle from the origin to the maximum
// constraint are painted. The whole is clipped to that rectangle widened on every side by
// the overhang: how far the ink of the painted glyphs (their outlines' bounds, the line boxes
// of colour glyphs) reaches past it. So a glyph is either painted whole or not at all, and
// nothing outside the painted glyphs' own ink is ever touched.
frame::Dimensions LabelStyle::Layout(const frame::FrameContext& gtx) const {
  const frame::Constraints& cs = gtx.Constraints;
  const auto clamped = [&cs](frame::Point size) {
    return frame::Point{clampAxis(size.X, cs.Min.X, cs.Max.X),
                        clampAxis(size.Y, cs.Min.Y, cs.Max.Y)};
  };
  if (Shaper == nullptr) return {clamped({}), 0};

  const float pxPerSp = pxPerSpOf(gtx.Metric);
  text::LayoutParams params;
  params.PxPerEm = wholePxPerEm(TextSize, pxPerSp);
  params.MaxWidth = saturateToInt32(cs.Max.X);
  params.MinWidth = saturateToInt32(cs.Min.X);
  params.MaxLines = MaxLines;
  params.Truncator = Truncator;
  params.Alignment = Alignment;
  params.Locale = gtx.Locale;
  params.Font = Font;
  params.LineHeight = spToFixed(LineHeight, pxPerSp);
  params.LineHeightScale = LineHeightScale;
  Shaper->Layout(params, Text);

  TextMeasure measured;
  std::optional<GlyphPainter> painter;
  if (gtx.Ops != nullptr) painter.emplace(*gtx.Ops, *Shaper, Color);
  text::Glyph g;
  while (Shaper->NextGlyph(g)) {
    measured.Add(g);
    if (!painter) continue;
    if (overlaps(boxOf(g), cs.Max)) {
      painter->Add(g);
    } else {
      painter->Flush();
    }
    if ((g.Flags & text::FlagLineBreak) != 0) painter->Flush();
  }

  if (painter) {
    const ops::Call glyphs = painter->Finish();
    if (!glyphs.Empty()) {
      const std::int64_t overhang = overhangPx(painter->Ink(), cs.Max);
      auto clip =
          gtx.Ops->PushClip(ops::Rect{-overhang, -overhang, saturatingAdd(cs.Max.X, overhang),
                                      saturatingAdd(cs.Max.Y, overhang)});
      gtx.Ops->Add(glyphs);
      clip.Pop();
    }
  }
  return {clamped(measured.Size()), measured.Baseline()};
}

}  // namespace vell::toolkit::widget
