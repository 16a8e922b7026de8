// Coverage masks of outlines as pixman a8 images, from the rasteriser the GL atlas uses too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/paint/coverage.hpp"
#include "internal/toolkit/raster/pixman_image.hpp"

namespace vell::toolkit::raster {

// Masks are cached by (outline key, sub-pixel phase) and bounded by kBudgetBytes of mask
// pixels, as the GL atlas is by its largest size. Eviction is by generation: a mask that would
// pass the budget first drops every mask, which a steady frame never triggers (and every
// composite with a dropped mask is already done).
class MaskCache {
 public:
  static constexpr std::size_t kBudgetBytes = std::size_t{4} << 20;

  struct Mask {
    paint::MaskBox Box;  // Width 0: the outline covers nothing
    PixmanImage Image;   // null when the box is empty
  };
  enum class Status { Hit, Rasterised, Undrawable };

  // Finds or rasterises the mask of `outline` shifted right and down by phaseX and phaseY
  // steps. `mask` is set unless Undrawable, and stays valid until the next Find.
  Status Find(const ops::Outline& outline, int phaseX, int phaseY, const Mask*& mask);
  std::size_t Bytes() const { return bytes_; }

 private:
  paint::Rasteriser rasteriser_;
  std::unordered_map<std::uint64_t, Mask> masks_;
  std::size_t bytes_ = 0;
};

}  // namespace vell::toolkit::raster
