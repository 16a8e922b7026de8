// Rasterising straight into the a8 image's own (zeroed) pixels.
#include "internal/toolkit/raster/mask_cache.hpp"

namespace vell::toolkit::raster {

// Turns an outline and its sub-pixel phase into a coverage mask, drawing only when the key is not
// held yet. Prepare sets the box, Draw fills a pixman buffer of that size, and the mask is stored
// last. An Undrawable result therefore leaves the map and byte count untouched.
MaskCache::Status MaskCache::Find(const ops::Outline& outline, int phaseX, int phaseY,
                                  const Mask*& mask) {
  const std::uint64_t key = paint::MaskKey(outline, phaseX, phaseY);
  if (auto it = masks_.find(key); it != masks_.end()) {
    mask = &it->second;
    return Status::Hit;
  }
  Mask made;
  if (!rasteriser_.Prepare(outline, phaseX, phaseY, made.Box)) return Status::Undrawable;
  // An empty box is stored too, without an image or bytes, so the next Find is a Hit.
  if (made.Box.Width > 0) {
    made.Image.reset(
        pixman_image_create_bits(PIXMAN_a8, made.Box.Width, made.Box.Height, nullptr, 0));
    if (!made.Image) return Status::Undrawable;
    // Counts the stride, not the width, because pixman pads rows to 4 bytes.
    const std::size_t bytes = static_cast<std::size_t>(pixman_image_get_stride(made.Image.get())) *
                              static_cast<std::size_t>(made.Box.Height);
    if (!rasteriser_.Draw(reinterpret_cast<std::uint8_t*>(pixman_image_get_data(made.Image.get())),
                          pixman_image_get_stride(made.Image.get()))) {
      return Status::Undrawable;  // FreeType refused the outline
    }
    if (bytes_ + bytes > kBudgetBytes) {
      masks_.clear();
      bytes_ = 0;
    }
    bytes_ += bytes;
  }
  mask = &masks_.emplace(key, std::move(made)).first->second;
  return Status::Rasterised;
}

}  // namespace vell::toolkit::raster
