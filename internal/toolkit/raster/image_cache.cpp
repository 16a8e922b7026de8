// Premultiplying (rounded as the GL painter's texture upload does) and frame-based pruning.
#include "internal/toolkit/raster/image_cache.hpp"

#include <bit>

#include "internal/toolkit/paint/geometry.hpp"

namespace vell::toolkit::raster {

// Makes premultiplied copies of images for pixman to composite and keeps them between frames. Get
// stamps the entry with the frame number and returns the held copy when image and order still
// match; otherwise it rewrites the entry's pixels and wraps them in a new pixman image. Prune
// compares those stamps with the current frame, so both need the same rising counter.
pixman_image_t* ImageCache::Get(const std::shared_ptr<const image::Image>& img, ChannelOrder order,
                                std::uint64_t frame, bool& converted) {
  static_assert(std::endian::native == std::endian::little,
                "bytes R, G, B, A are the word 0xAABBGGRR: pixman's a8b8g8r8");
  converted = false;
  Entry& entry = entries_[img.get()];
  entry.LastUsedFrame = frame;
  if (entry.Image == img && entry.Premultiplied && entry.Order == order) {
    return entry.Premultiplied.get();
  }

  entry.Image = img;
  entry.Order = order;
  entry.Premultiplied.reset();  // before its pixels move
  // For Argb, red goes to byte 2 and blue to byte 0, since the word 0xAARRGGBB lies in
  // little-endian memory as B, G, R, A.
  const int red = order == ChannelOrder::Rgba ? 0 : 2, blue = 2 - red;
  const std::size_t width = static_cast<std::size_t>(img->Width);
  entry.Pixels.resize(width * static_cast<std::size_t>(img->Height));
  bool opaque = true;
  for (int y = 0; y < img->Height; ++y) {
    const std::uint8_t* in = img->At(0, y);
    std::uint8_t* out = reinterpret_cast<std::uint8_t*>(entry.Pixels.data() + width * y);
    for (std::size_t x = 0; x < width; ++x, in += 4, out += 4) {
      const std::uint8_t alpha = in[3];
      out[red] = paint::Premultiply(in[0], alpha);
      out[1] = paint::Premultiply(in[1], alpha);
      out[blue] = paint::Premultiply(in[2], alpha);
      out[3] = alpha;
      opaque = opaque && alpha == 255;
    }
  }
  // An opaque image lets pixman copy instead of blend.
  const pixman_format_code_t format = order == ChannelOrder::Rgba
                                          ? (opaque ? PIXMAN_x8b8g8r8 : PIXMAN_a8b8g8r8)
                                          : (opaque ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8);
  // pixman borrows these pixels rather than copying them, so the vector must not be resized while
  // the image lives.
  entry.Premultiplied.reset(pixman_image_create_bits(
      format, img->Width, img->Height, entry.Pixels.data(), static_cast<int>(width * 4)));
  converted = true;
  return entry.Premultiplied.get();
}

void ImageCache::Prune(std::uint64_t frame) {
  std::erase_if(entries_, [frame](const auto& item) {
    // Adding on the left avoids the unsigned wrap that frame - kKeepFrames would have in early
    // frames.
    return item.second.LastUsedFrame + kKeepFrames < frame;
  });
}

}  // namespace vell::toolkit::raster
