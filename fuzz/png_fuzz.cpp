// Fuzzes PNG decoding: any bytes either decode to a well-formed image or give an error text,
// and a decoded image survives an encode and decode unchanged. Mutated chunks are decoded a
// second time with their CRCs made right, so changes inside chunks get past the checksums.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "internal/toolkit/image/image.hpp"

namespace {

using vell::toolkit::image::DecodePng;
using vell::toolkit::image::EncodePng;
using vell::toolkit::image::Image;

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t kMaxRoundTripPixels = std::size_t{1} << 16;

void require(bool ok) {
  if (!ok) std::abort();
}

std::uint32_t readBigEndian(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void writeBigEndian(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Rewrites the CRC of every whole chunk; false when there is nothing to fix.
bool fixChunkCrcs(std::vector<std::uint8_t>& png) {
  if (png.size() < sizeof kSignature ||
      std::memcmp(png.data(), kSignature, sizeof kSignature) != 0) {
    return false;
  }
  bool changed = false;
  std::size_t at = sizeof kSignature;
  while (png.size() - at >= 12) {
    const std::uint32_t length = readBigEndian(&png[at]);
    if (length > png.size() - at - 12) break;
    const std::uint8_t* typeAndData = &png[at + 4];
    const auto crc = static_cast<std::uint32_t>(crc32(0, typeAndData, length + 4));
    std::uint8_t* stored = &png[at + 8 + length];
    if (readBigEndian(stored) != crc) {
      writeBigEndian(stored, crc);
      changed = true;
    }
    at += 12 + std::size_t{length};
  }
  return changed;
}

// A decoded image is well-formed, and encoding and decoding it gives the same pixels.
void checkImage(const Image& img) {
  require(img.Width > 0 && img.Height > 0);
  require(img.Stride >= img.Width * 4);
  const auto rows = static_cast<std::size_t>(img.Height);
  require(img.Pixels.size() >= static_cast<std::size_t>(img.Stride) * (rows - 1) +
                                   static_cast<std::size_t>(img.Width) * 4);
  if (static_cast<std::size_t>(img.Width) * rows > kMaxRoundTripPixels) return;

  auto encoded = EncodePng(img);
  require(encoded.Ok());
  auto again = DecodePng(encoded.Value());
  require(again.Ok());
  const Image& back = again.Value();
  require(back.Width == img.Width && back.Height == img.Height);
  for (int y = 0; y < img.Height; ++y) {
    require(std::memcmp(back.At(0, y), img.At(0, y), static_cast<std::size_t>(img.Width) * 4) == 0);
  }
}

void decode(std::span<const std::uint8_t> bytes) {
  auto result = DecodePng(std::as_bytes(bytes));
  if (result.Ok()) {
    checkImage(result.Value());
  } else {
    require(!result.ErrorText().empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  decode({data, size});
  std::vector<std::uint8_t> fixed(data, data + size);
  if (fixChunkCrcs(fixed)) decode(fixed);
  return 0;
}
