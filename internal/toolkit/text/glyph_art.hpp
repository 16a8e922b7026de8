// What a glyph looks like: its outline as an ops::Outline (FreeType, unhinted, float pixels,
// y down) and, for colour glyphs, its bitmap scaled to the text size. Both cached.
#pragma once

#include <cstdint>
#include <memory>

#include "internal/toolkit/image/image.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/text/faces.hpp"
#include "internal/toolkit/text/fixed.hpp"
#include "internal/toolkit/text/lru.hpp"

namespace vell::toolkit::text {

struct ColorBitmap {
  std::shared_ptr<const image::Image> Image;  // null when the glyph has no bitmap
  float Left = 0, Top = 0;  // from the glyph origin to the image's top-left corner, y down
};

class GlyphArt {
 public:
  explicit GlyphArt(FaceSet& faces);

  // The glyph's outline at `pxPerEm`; null for a glyph with no contours (a space).
  std::shared_ptr<const ops::Outline> Outline(std::uint16_t face, std::uint32_t id, Fixed pxPerEm);
  ColorBitmap Bitmap(std::uint16_t face, std::uint32_t id, Fixed pxPerEm);

  void Clear();

 private:
  struct GlyphKey {
    std::uint16_t Face;
    std::uint32_t ID;
    std::int32_t PxPerEm;
    friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
  };
  struct OutlineEntry {
    GlyphKey Key;
    std::shared_ptr<const ops::Outline> Shape;
  };
  struct BitmapEntry {
    GlyphKey Key;
    ColorBitmap Bitmap;
  };
  static std::uint64_t Hash(const GlyphKey& key);

  FaceSet& faces_;
  // Outlines by (face, glyph id, pixels per em); LRU, a few thousand glyphs: a screen of
  // text in a handful of sizes. Paths keep their own references, so eviction never breaks
  // a path in use.
  LruCache<OutlineEntry> outlines_{4096};
  // Colour bitmaps by (face, glyph id, pixels per em), already scaled; LRU, 64 entries: an
  // emoji costs about 100 µs to load and scale and few are on screen.
  LruCache<BitmapEntry> bitmaps_{64};
};

}  // namespace vell::toolkit::text
