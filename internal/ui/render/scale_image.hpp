// Resampling of decoded images to another pixel size, for icons drawn into their slots.
#pragma once

#include "internal/toolkit/image/image.hpp"

namespace vell::render {

// `src` resampled to widthPx × heightPx (both > 0) with an area filter: each target pixel is
// the coverage-weighted mean of the source pixels under it, averaged with premultiplied alpha
// so transparent pixels lend no colour.
toolkit::image::Image ScaleImage(const toolkit::image::Image& src, int widthPx, int heightPx);

}  // namespace vell::render
