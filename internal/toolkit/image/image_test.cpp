// Tests of PNG decoding and encoding: round trips, other colour types, bad input, chunk layout.
#include "internal/toolkit/image/image.hpp"

#include <gtest/gtest.h>
#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace vell::toolkit::image {
namespace {

// PNG stores its integers most significant byte first, so the value is built byte by byte and does
// not depend on the host's byte order. The caller must have four readable bytes at p.
std::uint32_t ReadBigEndian(const std::byte* p) {
  return (std::to_integer<std::uint32_t>(p[0]) << 24) |
         (std::to_integer<std::uint32_t>(p[1]) << 16) |
         (std::to_integer<std::uint32_t>(p[2]) << 8) | std::to_integer<std::uint32_t>(p[3]);
}

// Inverse of ReadBigEndian. The shifts run 24, 16, 8, 0 and the cast keeps the low byte, so 16384
// is written as 00 00 40 00.
void WriteBigEndian(std::byte* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::byte>(v >> (24 - 8 * i));
}

// The bitwise CRC-32 that PNG puts at the end of a chunk, computed over the chunk's type and data
// but not its length.
std::uint32_t Crc32(const std::byte* p, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= std::to_integer<std::uint32_t>(p[i]);
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::vector<std::string> ChunkTypes(const std::vector<std::byte>& png) {
  std::vector<std::string> types;
  // Starts after the 8-byte signature. A chunk is a 4-byte length, 4-byte type, data and 4-byte
  // CRC, so 12 bytes surround the data: IHDR at 8 with 13 data bytes puts the next chunk at 33.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    std::uint32_t length = ReadBigEndian(&png[at]);
    types.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
    at += 12 + length;
  }
  return types;
}

// Encodes with libspng directly, for colour types our encoder does not write.
std::vector<std::byte> EncodeRaw(std::uint8_t colorType, int width, int height,
                                 const std::vector<std::uint8_t>& rows,
                                 const spng_plte* palette = nullptr,
                                 const spng_trns* trns = nullptr) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = colorType;
  spng_set_ihdr(ctx, &ihdr);
  if (palette) spng_set_plte(ctx, const_cast<spng_plte*>(palette));
  if (trns) spng_set_trns(ctx, const_cast<spng_trns*>(trns));
  // SPNG_FMT_PNG takes the rows in the layout the header describes, so grey and indexed images
  // pass one byte a pixel here.
  EXPECT_EQ(spng_encode_image(ctx, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
            0);
  std::size_t length = 0;
  int err = 0;
  void* buffer = spng_get_png_buffer(ctx, &length, &err);
  std::vector<std::byte> png(static_cast<std::byte*>(buffer),
                             static_cast<std::byte*>(buffer) + length);
  // libspng hands over ownership of the buffer, so it is released here once its bytes have been
  // copied.
  std::free(buffer);
  spng_ctx_free(ctx);
  return png;
}

// Each channel follows its own formula, so swapped channels, rows or columns show up in a
// comparison. Alpha varies too: at 7x5 it falls to 255 - 6 * 4 = 231. Larger pictures wrap modulo
// 256, which does no harm: x = 15 gives a red of 300 - 256 = 44.
Image Gradient(int width, int height) {
  Image img = Image::Blank(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = img.At(x, y);
      p[0] = static_cast<std::uint8_t>(x * 20);
      p[1] = static_cast<std::uint8_t>(y * 30);
      p[2] = static_cast<std::uint8_t>(x + y);
      p[3] = static_cast<std::uint8_t>(255 - x * y);
    }
  }
  return img;
}

TEST(Image, BlankIsTransparentBlack) {
  Image img = Image::Blank(3, 2);
  EXPECT_EQ(img.Stride, 12);
  EXPECT_EQ(img.Pixels, std::vector<std::uint8_t>(24, 0));
}

TEST(Png, RoundTripKeepsEveryPixelAndWritesOnlyTheExpectedChunks) {
  Image img = Gradient(7, 5);
  auto plain = EncodePng(img);
  ASSERT_TRUE(plain.Ok()) << plain.ErrorText();
  EXPECT_EQ(ChunkTypes(plain.Value()), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

  auto withBackground = EncodePng(img, {.WriteBackground = true});
  ASSERT_TRUE(withBackground.Ok()) << withBackground.ErrorText();
  EXPECT_EQ(ChunkTypes(withBackground.Value()),
            (std::vector<std::string>{"IHDR", "bKGD", "IDAT", "IEND"}));
  const std::vector<std::byte>& png = withBackground.Value();
  // IHDR's data starts at byte 16, after the signature and the chunk's length and type. Depth,
  // colour type and interlace are its bytes 8, 9 and 12.
  EXPECT_EQ(std::to_integer<int>(png[8 + 8 + 8]), 8) << "bit depth";
  EXPECT_EQ(std::to_integer<int>(png[8 + 8 + 9]), 6) << "colour type";
  EXPECT_EQ(std::to_integer<int>(png[8 + 8 + 12]), 0) << "interlace";

  auto decoded = DecodePng(png);
  ASSERT_TRUE(decoded.Ok()) << decoded.ErrorText();
  EXPECT_EQ(decoded.Value().Width, 7);
  EXPECT_EQ(decoded.Value().Height, 5);
  EXPECT_EQ(decoded.Value().Stride, 28);
  // Whole buffers can be compared because both images have tight rows of 7 * 4 = 28 bytes.
  EXPECT_EQ(decoded.Value().Pixels, img.Pixels);
}

TEST(Png, EncodeHonoursAPaddedStride) {
  Image padded = Gradient(3, 3);
  Image wide;
  wide.Width = 3;
  wide.Height = 3;
  // Each row holds 12 bytes of pixels and 4 of padding. The 0xAB filler would appear as pixels
  // from the second row on if the encoder took the rows to be tight. Despite its name, `padded` is
  // the tight image and serves as the expected result.
  wide.Stride = 16;
  wide.Pixels.assign(48, 0xAB);
  for (int y = 0; y < 3; ++y) std::memcpy(wide.At(0, y), padded.At(0, y), 12);
  auto png = EncodePng(wide);
  ASSERT_TRUE(png.Ok()) << png.ErrorText();
  auto decoded = DecodePng(png.Value());
  ASSERT_TRUE(decoded.Ok());
  EXPECT_EQ(decoded.Value().Pixels, padded.Pixels);
}

TEST(Png, GreyAndPaletteImagesDecodeToRgba) {
  auto grey = DecodePng(EncodeRaw(SPNG_COLOR_TYPE_GRAYSCALE, 2, 1, {0x80, 0xFF}));
  ASSERT_TRUE(grey.Ok()) << grey.ErrorText();
  EXPECT_EQ(grey.Value().Pixels,
            (std::vector<std::uint8_t>{0x80, 0x80, 0x80, 255, 255, 255, 255, 255}));

  spng_plte palette{};
  palette.n_entries = 2;
  // The fourth field of both entries is 0, yet entry 1 must decode with alpha 255: opacity comes
  // from the tRNS data alone.
  palette.entries[0] = {10, 20, 30, 0};
  palette.entries[1] = {200, 100, 50, 0};
  spng_trns trns{};
  trns.n_type3_entries = 1;
  trns.type3_alpha[0] = 64;  // entry 0 is translucent; entry 1 stays opaque
  auto indexed = DecodePng(EncodeRaw(SPNG_COLOR_TYPE_INDEXED, 2, 1, {0, 1}, &palette, &trns));
  ASSERT_TRUE(indexed.Ok()) << indexed.ErrorText();
  EXPECT_EQ(indexed.Value().Pixels, (std::vector<std::uint8_t>{10, 20, 30, 64, 200, 100, 50, 255}));
}

TEST(Png, BadInputIsAnErrorNeverACrash) {
  auto good = EncodePng(Gradient(16, 16));
  ASSERT_TRUE(good.Ok());
  const std::vector<std::byte>& png = good.Value();

  std::vector<std::byte> garbage(200);
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::byte>(i * 37);
  std::vector<std::byte> corrupted = png;
  // IHDR ends at byte 33, so IDAT's length is at 33 to 36 and its type at 37 to 40. The byte
  // flipped is the last letter of the type, which the CRC covers as well as the data.
  corrupted[40] ^= std::byte{0xFF};  // inside IDAT: the CRC no longer matches

  std::vector<std::vector<std::byte>> cases = {{}, garbage, corrupted};
  // The cuts fall inside the signature, IHDR, the IDAT chunk's header, and the end of the
  // compressed data: the last 20 bytes are IEND (12), IDAT's CRC (4) and 4 bytes of data.
  for (std::size_t cut : {std::size_t{4}, std::size_t{20}, std::size_t{40}, png.size() - 20}) {
    cases.emplace_back(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(cut));
  }
  for (const auto& data : cases) {
    auto decoded = DecodePng(data);
    EXPECT_FALSE(decoded.Ok()) << "input of " << data.size() << " bytes decoded";
    if (!decoded.Ok()) {
      EXPECT_FALSE(decoded.ErrorText().empty());
    }
  }
}

TEST(Png, AHugeClaimedSizeIsRefusedBeforeDecoding) {
  auto good = EncodePng(Gradient(4, 4));
  ASSERT_TRUE(good.Ok());
  const struct {
    std::uint32_t WidthPx, HeightPx;
    std::string Error;
  } cases[] = {
      // Wider than any side allowed: refused when the header is read.
      {100000, 100000, "png header: image width exceeds user limit"},
      // Each side allowed, but 1 GiB of pixels.
      {16384, 16384, "png: image of 16384x16384 pixels is too large"},
  };
  for (const auto& c : cases) {
    std::vector<std::byte> bomb = good.Value();
    WriteBigEndian(&bomb[16], c.WidthPx);   // IHDR width
    WriteBigEndian(&bomb[20], c.HeightPx);  // IHDR height
    // The CRC covers IHDR's type and 13 data bytes, 17 in all from byte 12. Without a new one the
    // decoder could refuse the file for a bad checksum and the size limits would go untested.
    WriteBigEndian(&bomb[29], Crc32(&bomb[12], 17));
    auto decoded = DecodePng(bomb);
    ASSERT_FALSE(decoded.Ok());
    // The exact text shows which of the two limits refused the image.
    EXPECT_EQ(decoded.ErrorText(), c.Error);
  }
}

}  // namespace
}  // namespace vell::toolkit::image
