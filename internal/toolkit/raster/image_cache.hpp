// Painted images, premultiplied once and cached as pixman images.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "internal/toolkit/image/image.hpp"
#include "internal/toolkit/raster/pixman_image.hpp"

namespace vell::toolkit::raster {

// Words 0xAARRGGBB (pixman's a8r8g8b8, as X11 and Wayland buffers are) or bytes R, G, B, A
// (a8b8g8r8, image::Image's own order). A copy in the target's order composites on pixman's
// fast paths; another order would take its slow general one.
enum class ChannelOrder { Argb, Rgba };

// Keyed by the image's address. Each entry holds a reference to its image, so the address
// cannot be taken by another image while it is cached and a stale copy is never shown.
// Entries (and their images) unused for kKeepFrames frames are dropped.
class ImageCache {
 public:
  static constexpr std::uint64_t kKeepFrames = 120;

  // The pixman image of `img` in `order`, premultiplying it on first use (or when the order
  // changes); `converted` is set when it did.
  pixman_image_t* Get(const std::shared_ptr<const image::Image>& img, ChannelOrder order,
                      std::uint64_t frame, bool& converted);
  // Drops entries not used in the last kKeepFrames frames.
  void Prune(std::uint64_t frame);

 private:
  struct Entry {
    std::shared_ptr<const image::Image> Image;  // kept alive while its copy is cached
    std::vector<std::uint32_t> Pixels;
    PixmanImage Premultiplied;
    ChannelOrder Order = ChannelOrder::Argb;
    std::uint64_t LastUsedFrame = 0;
  };
  std::unordered_map<const image::Image*, Entry> entries_;
};

}  // namespace vell::toolkit::raster
