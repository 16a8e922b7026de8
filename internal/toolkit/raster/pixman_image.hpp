// An owning handle for pixman images.
#pragma once

#include <pixman.h>

#include <memory>

namespace vell::toolkit::raster {

struct PixmanImageUnref {
  void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageUnref>;

}  // namespace vell::toolkit::raster
