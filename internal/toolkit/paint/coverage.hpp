// Anti-aliased coverage of outlines (FreeType's rasteriser, non-zero winding), and where an
// outline part lands on the pixel grid: the one rasteriser both painters draw masks with, so
// that the same outline at the same sub-pixel phase gives the same bytes on either.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/paint/geometry.hpp"

namespace vell::toolkit::paint {

// Sub-pixel positions are quantised to 1/kPhaseSteps of a pixel on each axis.
constexpr int kPhaseSteps = 4;
// The widest and tallest mask drawn: an outline whose coverage is larger is not drawn at all.
constexpr int kMaxMaskSidePx = 2044;

// Identifies a mask in a cache: the outline (while it lives) and its phase.
inline std::uint64_t MaskKey(const ops::Outline& outline, int phaseX, int phaseY) {
  static_assert(kPhaseSteps <= 4, "two bits a phase");
  return (outline.Key() << 4) | (static_cast<std::uint64_t>(phaseX) << 2) |
         static_cast<std::uint64_t>(phaseY);
}

// An outline placed for drawing: the whole pixel its origin falls in, its phase there, and the
// pixels its coverage can reach (from the control-point bounds).
struct PlacedOutline {
  std::int64_t X = 0, Y = 0;
  int PhaseX = 0, PhaseY = 0;
  IntRect Reach;
};
PlacedOutline Place(const ops::Outline& outline, ops::Point origin);

// A mask's size, and where its top-left pixel lies relative to the whole pixel of the
// outline's origin. Width 0: the outline covers nothing.
struct MaskBox {
  int Left = 0, Top = 0;
  int Width = 0, Height = 0;
  IntRect At(std::int64_t x, std::int64_t y) const {
    return {x + Left, y + Top, x + Left + Width, y + Top + Height};
  }
};

// Not thread-safe: one per painter. Its buffers are reused from outline to outline.
class Rasteriser {
 public:
  Rasteriser();
  ~Rasteriser();
  Rasteriser(const Rasteriser&) = delete;
  Rasteriser& operator=(const Rasteriser&) = delete;

  // Readies `outline` shifted right and down by phaseX and phaseY steps and gives its mask's
  // box. False: it cannot be drawn (malformed, too far out to represent, or larger than
  // kMaxMaskSidePx).
  bool Prepare(const ops::Outline& outline, int phaseX, int phaseY, MaskBox& box);
  // Writes the coverage of the outline last prepared, whose box is not empty, one byte a pixel
  // in rows of `rowBytes` that must hold zeros. False when FreeType refuses the outline.
  bool Draw(std::uint8_t* pixels, int rowBytes);

 private:
  struct LibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
  };

  std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library_;
  std::vector<FT_Vector> points_;
  std::vector<char> tags_;
  std::vector<short> contourEnds_;
  FT_Outline outline_{};  // over the vectors above, once prepared
  MaskBox box_;
};

}  // namespace vell::toolkit::paint
