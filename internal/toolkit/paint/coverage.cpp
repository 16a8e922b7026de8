// Outlines to FreeType's 26.6 outlines (y up), their pixel boxes, and the gray rasteriser.
#include "internal/toolkit/paint/coverage.hpp"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <span>
#include <stdexcept>

namespace vell::toolkit::paint {
namespace {

// Turns an outline into pixel coverage in three steps. Place splits a position into a whole pixel
// and a quarter-pixel phase, Prepare converts the outline at that phase into FreeType's form and
// measures its mask, and Draw renders it into the caller's buffer. Prepare leaves its result in
// the rasteriser's own vectors, which outline_ points into, so Draw must follow the Prepare it
// belongs to with no other in between.
constexpr float kMaxCoordinatePx = 1 << 20;

std::size_t PointsOf(ops::Verb verb) {
  switch (verb) {
    case ops::Verb::Move:
    case ops::Verb::Line:
      return 1;
    case ops::Verb::Quad:
      return 2;
    case ops::Verb::Cubic:
      return 3;
    case ops::Verb::Close:
      return 0;
  }
  return 0;
}

// FreeType counts in 64ths of a pixel, so 1.5 becomes 96. Prepare checks the range first, which
// keeps the product well inside FT_Pos.
FT_Pos To26Dot6(float v) { return static_cast<FT_Pos>(std::lround(v * 64.0f)); }

// The whole pixel a position falls in, and the nearest phase within it (a position just short
// of the next pixel rounds to that pixel's phase 0).
void Quantise(float v, std::int64_t& whole, int& phase) {
  // For 10.9 the whole pixel is 10 and the phase rounds from 3.6 to 4, which carries over to pixel
  // 11, phase 0. For 2.3 the result is pixel 2, phase 1.
  whole = FloorPx(v);
  phase = static_cast<int>(std::lround((v - static_cast<float>(whole)) * kPhaseSteps));
  // FloorPx saturates for far-off positions, so the difference above can be huge; the clamp keeps
  // the phase in range even then.
  phase = std::clamp(phase, 0, kPhaseSteps);
  if (phase == kPhaseSteps) ++whole, phase = 0;
}

}  // namespace

PlacedOutline Place(const ops::Outline& outline, ops::Point origin) {
  PlacedOutline placed;
  Quantise(origin.X, placed.X, placed.PhaseX);
  Quantise(origin.Y, placed.Y, placed.PhaseY);
  const ops::Point low = outline.BoundsMin(), high = outline.BoundsMax();
  // The phase can shift the shape right and down by up to three quarters of a pixel, hence the
  // extra pixel on the high edges and none on the low ones.
  placed.Reach = IntRect{placed.X + FloorPx(low.X), placed.Y + FloorPx(low.Y),
                         placed.X + CeilPx(high.X) + 1, placed.Y + CeilPx(high.Y) + 1};
  return placed;
}

Rasteriser::Rasteriser() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType: init failed");
  library_.reset(library);
}

Rasteriser::~Rasteriser() = default;

bool Rasteriser::Prepare(const ops::Outline& outline, int phaseX, int phaseY, MaskBox& box) {
  const float dx = static_cast<float>(phaseX) / kPhaseSteps;
  const float dy = static_cast<float>(phaseY) / kPhaseSteps;
  points_.clear();
  tags_.clear();
  contourEnds_.clear();
  // Cleared before anything can fail, so each early return leaves an empty box both here and with
  // the caller.
  box_ = box = MaskBox{};
  std::size_t contourStart = 0;
  auto endContour = [&] {
    // A contour is recorded by the index of its last point. The size check skips empty ones, such
    // as a Close followed directly by a Move.
    if (points_.size() > contourStart) {
      contourEnds_.push_back(static_cast<short>(points_.size() - 1));
    }
    contourStart = points_.size();
  };
  // FreeType's y axis points up; ours points down.
  bool representable = true;
  auto add = [&](ops::Point p, char tag) {
    const float x = p.X + dx, y = p.Y + dy;
    // FreeType's 26.6 coordinates; anything this far out could never be drawn anyway.
    if (!(std::fabs(x) < kMaxCoordinatePx && std::fabs(y) < kMaxCoordinatePx)) {
      // NaN lands here too, because the range test is negated and comparisons with NaN are false.
      // The flag is read after the loop, since a return here leaves just the lambda.
      representable = false;
      return;
    }
    points_.push_back(FT_Vector{To26Dot6(x), -To26Dot6(y)});
    tags_.push_back(tag);
  };
  std::span<const ops::Point> pts = outline.Points();
  std::size_t at = 0;
  for (ops::Verb verb : outline.Verbs()) {
    if (at + PointsOf(verb) > pts.size()) return false;  // malformed: undrawable
    switch (verb) {
      case ops::Verb::Move:
        endContour();
        add(pts[at++], FT_CURVE_TAG_ON);
        break;
      case ops::Verb::Line:
        add(pts[at++], FT_CURVE_TAG_ON);
        break;
      case ops::Verb::Quad:
        add(pts[at++], FT_CURVE_TAG_CONIC);
        add(pts[at++], FT_CURVE_TAG_ON);
        break;
      case ops::Verb::Cubic:
        add(pts[at++], FT_CURVE_TAG_CUBIC);
        add(pts[at++], FT_CURVE_TAG_CUBIC);
        add(pts[at++], FT_CURVE_TAG_ON);
        break;
      case ops::Verb::Close:
        // FreeType joins a contour's last point to its first by itself, so closing adds no point.
        endContour();
        break;
    }
  }
  endContour();
  // The counts and contour ends are stored as short. Ends too large for one were already narrowed
  // above, but this return comes before they are used.
  if (!representable || points_.size() > SHRT_MAX || contourEnds_.size() > SHRT_MAX) {
    return false;
  }
  if (points_.empty()) return true;

  outline_ = FT_Outline{};
  outline_.n_points = static_cast<short>(points_.size());
  outline_.n_contours = static_cast<short>(contourEnds_.size());
  outline_.points = points_.data();
  outline_.tags = tags_.data();
  outline_.contours = contourEnds_.data();
  outline_.flags = FT_OUTLINE_NONE;  // non-zero winding

  FT_BBox cbox;
  FT_Outline_Get_CBox(&outline_, &cbox);
  // Shifting by 6 rounds down to whole pixels, and adding 63 first rounds up. An xMin of -10 gives
  // -1 and an xMax of 70 gives 2, so the mask is 3 pixels wide.
  const FT_Pos left = cbox.xMin >> 6, right = (cbox.xMax + 63) >> 6;
  const FT_Pos bottom = cbox.yMin >> 6, top = (cbox.yMax + 63) >> 6;
  const FT_Pos width = right - left, height = top - bottom;
  // A shape with no extent on the pixel grid is a success with an empty box, which callers must
  // check before Draw.
  if (width <= 0 || height <= 0) return true;
  if (width > kMaxMaskSidePx || height > kMaxMaskSidePx) return false;
  // The y axis flips back here, so the highest FreeType row, top, becomes the mask's first row at
  // -top.
  box_ = box = MaskBox{static_cast<int>(left), static_cast<int>(-top), static_cast<int>(width),
                       static_cast<int>(height)};
  // The mask's bottom-left corner becomes FreeType's origin.
  FT_Outline_Translate(&outline_, -left * 64, -bottom * 64);
  return true;
}

bool Rasteriser::Draw(std::uint8_t* pixels, int rowBytes) {
  assert(box_.Width > 0 && "Draw() without a prepared outline that covers pixels");
  FT_Bitmap target{};
  target.rows = static_cast<unsigned>(box_.Height);
  target.width = static_cast<unsigned>(box_.Width);
  // A positive pitch makes the buffer's first row the top one, matching MaskBox.
  target.pitch = rowBytes;
  target.buffer = pixels;
  target.num_grays = 256;
  target.pixel_mode = FT_PIXEL_MODE_GRAY;
  return FT_Outline_Get_Bitmap(library_.get(), &outline_, &target) == 0;
}

}  // namespace vell::toolkit::paint
