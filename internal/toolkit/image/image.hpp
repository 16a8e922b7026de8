// Decoded images (RGBA8, non-premultiplied) and PNG reading and writing on libspng.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "internal/toolkit/result/result.hpp"

namespace vell::toolkit::image {

// Pixels in rows of `Stride` bytes, four bytes R, G, B, A per pixel, alpha not premultiplied.
// Bounds start at (0, 0).
struct Image {
  int Width = 0;
  int Height = 0;
  int Stride = 0;
  std::vector<std::uint8_t> Pixels;

  static Image Blank(int width, int height);  // fully transparent black
  std::uint8_t* At(int x, int y) { return Pixels.data() + y * Stride + x * 4; }
  const std::uint8_t* At(int x, int y) const { return Pixels.data() + y * Stride + x * 4; }
};

// Turns pixels whose colour is premultiplied by their alpha (what a painter leaves behind)
// back into an Image's non-premultiplied ones, rounding to the nearest value.
void Unpremultiply(Image& img);

// Decodes a PNG of any colour type to RGBA8. Bad or truncated data is an error, never a crash.
Result<Image> DecodePng(std::span<const std::byte> data);

struct EncodeOptions {
  // When set, a bKGD chunk with this background hint (8-bit grey or RGB) is written.
  bool WriteBackground = false;
  std::uint8_t BackgroundR = 255, BackgroundG = 255, BackgroundB = 255;
};

// Encodes as 8-bit RGBA (colour type 6), not interlaced.
Result<std::vector<std::byte>> EncodePng(const Image& img, const EncodeOptions& options = {});

}  // namespace vell::toolkit::image
