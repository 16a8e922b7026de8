// PNG decoding to RGBA8 and encoding from it, on libspng, with limits against oversized input.
#include "internal/toolkit/image/image.hpp"

#include <spng.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace vell::toolkit::image {
namespace {

// Limits on what a decode may allocate: a small PNG can claim a huge image (a
// decompression bomb), so dimensions, pixel count and chunk sizes are capped.
constexpr std::uint32_t kMaxSidePx = 16384;
// The budget is 268,435,456 bytes, or 67,108,864 pixels at 4 bytes each. An 8192x8192 image just
// fits; 16384x16384 passes the side limit but needs 1 GiB and is refused here.
constexpr std::size_t kMaxDecodedBytes = std::size_t{256} << 20;
constexpr std::size_t kMaxChunkBytes = std::size_t{16} << 20;
constexpr std::size_t kMaxChunkCacheBytes = std::size_t{64} << 20;

struct ContextDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

// libspng hands its finished PNG buffer to the caller as malloc memory, so it has to go back
// through free(), not delete.
struct MallocDeleter {
  void operator()(void* p) const { std::free(p); }
};

Error SpngError(const char* what, int err) {
  return Error{std::string(what) + ": " + spng_strerror(err)};
}

}  // namespace

// Every byte starts at 0, which is transparent black. A zero width or height gives an empty pixel
// buffer.
Image Image::Blank(int width, int height) {
  assert(width >= 0 && height >= 0 && "Image::Blank needs a non-negative size");
  Image img;
  img.Width = width;
  img.Height = height;
  img.Stride = width * 4;
  img.Pixels.assign(static_cast<std::size_t>(img.Stride) * static_cast<std::size_t>(height), 0);
  return img;
}

// The limits go in before the data, so they already hold when libspng parses the header. Every
// failure returns early and the context frees itself.
Result<Image> DecodePng(std::span<const std::byte> data) {
  Context ctx(spng_ctx_new(0));
  if (!ctx) return Error{"png: out of memory"};
  if (int err = spng_set_image_limits(ctx.get(), kMaxSidePx, kMaxSidePx)) {
    return SpngError("png limits", err);
  }
  if (int err = spng_set_chunk_limits(ctx.get(), kMaxChunkBytes, kMaxChunkCacheBytes)) {
    return SpngError("png limits", err);
  }
  if (int err = spng_set_png_buffer(ctx.get(), data.data(), data.size())) {
    return SpngError("png", err);
  }
  spng_ihdr ihdr{};
  if (int err = spng_get_ihdr(ctx.get(), &ihdr)) return SpngError("png header", err);
  std::size_t decodedBytes = 0;
  if (int err = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &decodedBytes)) {
    return SpngError("png size", err);
  }
  // Checked before the resize below, so a header that claims too much costs no pixel memory.
  if (decodedBytes > kMaxDecodedBytes) {
    return Error{"png: image of " + std::to_string(ihdr.width) + "x" + std::to_string(ihdr.height) +
                 " pixels is too large"};
  }
  Image img;
  // The side limit keeps these casts in range: the stride is at most 16384 * 4 = 65536.
  img.Width = static_cast<int>(ihdr.width);
  img.Height = static_cast<int>(ihdr.height);
  img.Stride = img.Width * 4;
  img.Pixels.resize(decodedBytes);
  // SPNG_DECODE_TRNS turns a tRNS chunk into alpha; without it such pixels would come out opaque.
  if (int err = spng_decode_image(ctx.get(), img.Pixels.data(), img.Pixels.size(), SPNG_FMT_RGBA8,
                                  SPNG_DECODE_TRNS)) {
    return SpngError("png decode", err);
  }
  return img;
}

Result<std::vector<std::byte>> EncodePng(const Image& img, const EncodeOptions& options) {
  if (img.Width <= 0 || img.Height <= 0) return Error{"png encode: empty image"};
  const std::size_t rowBytes = static_cast<std::size_t>(img.Width) * 4;
  // The last row needs no padding after it: width 3, height 2 and stride 16 need 16 * 1 + 12 = 28
  // bytes, not 32.
  if (static_cast<std::size_t>(img.Stride) < rowBytes ||
      img.Pixels.size() < static_cast<std::size_t>(img.Stride) * (img.Height - 1) + rowBytes) {
    return Error{"png encode: pixel buffer smaller than width, height and stride"};
  }

  Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return Error{"png encode: out of memory"};
  if (int err = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1)) {
    return SpngError("png encode", err);
  }
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(img.Width);
  ihdr.height = static_cast<std::uint32_t>(img.Height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  ihdr.interlace_method = SPNG_INTERLACE_NONE;
  if (int err = spng_set_ihdr(ctx.get(), &ihdr)) return SpngError("png encode header", err);
  // bKGD only suggests a backdrop to viewers; the pixels and their alpha are written unchanged.
  if (options.WriteBackground) {
    spng_bkgd bkgd{};
    bkgd.red = options.BackgroundR;
    bkgd.green = options.BackgroundG;
    bkgd.blue = options.BackgroundB;
    if (int err = spng_set_bkgd(ctx.get(), &bkgd)) return SpngError("png encode bKGD", err);
  }

  // libspng takes tightly packed rows; repack only when the stride has padding.
  std::vector<std::uint8_t> packed;
  const std::uint8_t* pixels = img.Pixels.data();
  if (static_cast<std::size_t>(img.Stride) != rowBytes) {
    packed.resize(rowBytes * img.Height);
    for (int y = 0; y < img.Height; ++y) {
      std::memcpy(packed.data() + rowBytes * y, img.At(0, y), rowBytes);
    }
    // The packed vector lives outside this branch because the encoder reads through this pointer
    // later.
    pixels = packed.data();
  }
  // Finalising writes the closing IEND chunk, without which the PNG is incomplete.
  if (int err = spng_encode_image(ctx.get(), pixels, rowBytes * img.Height, SPNG_FMT_PNG,
                                  SPNG_ENCODE_FINALIZE)) {
    return SpngError("png encode", err);
  }
  std::size_t length = 0;
  int err = 0;
  std::unique_ptr<void, MallocDeleter> buffer(spng_get_png_buffer(ctx.get(), &length, &err));
  if (!buffer) return SpngError("png encode", err);
  const auto* bytes = static_cast<const std::byte*>(buffer.get());
  return std::vector<std::byte>(bytes, bytes + length);
}

// Divides colour by alpha in place, rounding to nearest: 64 at alpha 128 gives (16320 + 64) / 128
// = 128. Alpha 255 would change nothing and is skipped; alpha 0 gives black, avoiding a division
// by zero. A colour above its alpha is clamped: 200 at alpha 100 would give 510, so it becomes
// 255.
void Unpremultiply(Image& img) {
  for (std::size_t i = 0; i < img.Pixels.size(); i += 4) {
    std::uint8_t* p = &img.Pixels[i];
    const unsigned alpha = p[3];
    if (alpha == 255) continue;
    for (int c = 0; c < 3; ++c) {
      p[c] = alpha == 0
                 ? 0
                 : static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + alpha / 2) / alpha));
    }
  }
}

}  // namespace vell::toolkit::image
