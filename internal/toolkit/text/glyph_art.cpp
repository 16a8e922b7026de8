// Glyph outlines from FreeType and colour bitmaps from the emoji face's strike.
#include "internal/toolkit/text/glyph_art.hpp"

#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <vector>

namespace vell::toolkit::text {
namespace {

// Produces the drawable form of a glyph, either a vector outline or a scaled colour image, and
// remembers both by face, glyph and size. A request first looks in its cache; on a miss it opens
// the face if needed, sets the size, loads the glyph and converts it, and stores the result even
// when it is empty. Outlines pass through callbacks that collect verbs and points, bitmaps through
// an averaging resampler. Both routes change the size of the same FreeType face, so FtCharSize
// must tell which char size, if any, is in force.
constexpr float kMaxBitmapPxPerEm = 256;

struct OutlineSink {
  std::vector<ops::Verb> Verbs;
  std::vector<ops::Point> Points;

  void Add(ops::Verb verb, std::initializer_list<const FT_Vector*> points) {
    Verbs.push_back(verb);
    // FreeType's 26.6 pixels, y up, to float pixels, y down.
    for (const FT_Vector* p : points) {
      Points.push_back({static_cast<float>(p->x) / 64.0f, static_cast<float>(-p->y) / 64.0f});
    }
  }
  void CloseContour() {
    // FreeType does not report the end of a contour, so each new move closes the one before and
    // Outline closes the last. With no verbs yet there is nothing to close.
    if (!Verbs.empty() && Verbs.back() != ops::Verb::Close) Verbs.push_back(ops::Verb::Close);
  }

  static int MoveTo(const FT_Vector* to, void* user) {
    auto* sink = static_cast<OutlineSink*>(user);
    sink->CloseContour();
    sink->Add(ops::Verb::Move, {to});
    // A nonzero return would stop the decomposition.
    return 0;
  }
  static int LineTo(const FT_Vector* to, void* user) {
    static_cast<OutlineSink*>(user)->Add(ops::Verb::Line, {to});
    return 0;
  }
  static int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    static_cast<OutlineSink*>(user)->Add(ops::Verb::Quad, {control, to});
    return 0;
  }
  static int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<OutlineSink*>(user)->Add(ops::Verb::Cubic, {c1, c2, to});
    return 0;
  }
};

// Area-averaging resample of one axis of premultiplied float pixels (4 channels): each of
// `lines` rows (alongRows) or columns of `from` samples becomes `to` samples. `srcWidth` and
// `dstWidth` are the images' widths in pixels.
void ResampleAxis(const std::vector<float>& src, int from, int to, int lines, bool alongRows,
                  int srcWidth, std::vector<float>& dst, int dstWidth) {
  // From 5 samples to 2 the ratio is 2.5: the first output takes samples 0 and 1 whole and half of
  // 2, the second takes the other half and samples 3 and 4.
  const double ratio = static_cast<double>(from) / to;
  for (int line = 0; line < lines; ++line) {
    for (int d = 0; d < to; ++d) {
      const double begin = d * ratio, end = (d + 1) * ratio;
      float sum[4] = {0, 0, 0, 0};
      // The s < from test keeps rounding in end from reading past the last sample.
      for (int s = static_cast<int>(begin); s < from && s < end; ++s) {
        const auto weight = static_cast<float>(std::min(end, s + 1.0) - std::max(begin, double(s)));
        const std::size_t at = alongRows ? (static_cast<std::size_t>(line) * srcWidth + s) * 4
                                         : (static_cast<std::size_t>(s) * srcWidth + line) * 4;
        for (int c = 0; c < 4; ++c) sum[c] += weight * src[at + c];
      }
      const std::size_t out = alongRows ? (static_cast<std::size_t>(line) * dstWidth + d) * 4
                                        : (static_cast<std::size_t>(d) * dstWidth + line) * 4;
      for (int c = 0; c < 4; ++c) dst[out + c] = sum[c] / static_cast<float>(end - begin);
    }
  }
}

// A BGRA premultiplied FreeType bitmap scaled to width x height, as RGBA non-premultiplied.
image::Image ScaleBitmap(const FT_Bitmap& bitmap, int width, int height) {
  const int srcWidth = static_cast<int>(bitmap.width), srcHeight = static_cast<int>(bitmap.rows);
  std::vector<float> src(static_cast<std::size_t>(srcWidth) * srcHeight * 4);
  for (int y = 0; y < srcHeight; ++y) {
    // Rows may be padded, so the step is pitch and not width * 4.
    const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
    for (int x = 0; x < srcWidth; ++x) {
      float* p = &src[(static_cast<std::size_t>(y) * srcWidth + x) * 4];
      // Blue and red swap places. The values stay premultiplied while averaged, so the colour of
      // transparent pixels does not bleed into the edges.
      p[0] = row[x * 4 + 2], p[1] = row[x * 4 + 1], p[2] = row[x * 4 + 0], p[3] = row[x * 4 + 3];
    }
  }
  std::vector<float> across(static_cast<std::size_t>(width) * srcHeight * 4);
  ResampleAxis(src, srcWidth, width, srcHeight, true, srcWidth, across, width);
  std::vector<float> scaled(static_cast<std::size_t>(width) * height * 4);
  ResampleAxis(across, srcHeight, height, width, false, width, scaled, width);

  image::Image img = image::Image::Blank(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float* p = &scaled[(static_cast<std::size_t>(y) * width + x) * 4];
      std::uint8_t* out = img.At(x, y);
      const float alpha = p[3];
      if (alpha <= 0.5f) continue;  // transparent: stays zero
      for (int c = 0; c < 3; ++c) {
        // Dividing by alpha undoes the premultiplication: 60 at alpha 120 is 127.5 and gives 128.
        // The clamp catches colour that exceeds its alpha.
        out[c] =
            static_cast<std::uint8_t>(std::clamp(std::lround(p[c] * 255.0f / alpha), 0L, 255L));
      }
      out[3] = static_cast<std::uint8_t>(std::clamp(std::lround(alpha), 0L, 255L));
    }
  }
  return img;
}

}  // namespace

GlyphArt::GlyphArt(FaceSet& faces) : faces_(faces) {}

std::uint64_t GlyphArt::Hash(const GlyphKey& key) {
  std::uint64_t h = HashMix(key.Face, key.ID);
  return HashMix(h, static_cast<std::uint32_t>(key.PxPerEm));
}

std::shared_ptr<const ops::Outline> GlyphArt::Outline(std::uint16_t faceIndex, std::uint32_t id,
                                                      Fixed pxPerEm) {
  const GlyphKey key{faceIndex, id, pxPerEm.Raw()};
  const std::uint64_t hash = Hash(key);
  // Different glyphs can share a hash, so the whole key is compared. A hit may hold null, for a
  // glyph known to have no outline.
  if (OutlineEntry* hit =
          outlines_.Find(hash, [&](const OutlineEntry& e) { return e.Key == key; })) {
    return hit->Shape;
  }
  std::shared_ptr<const ops::Outline> shape;
  LoadedFace& face = faces_[faceIndex];
  FT_Face ft = face.Ft.get();
  if (ft != nullptr && FT_IS_SCALABLE(ft) && pxPerEm.Raw() > 0) {
    // At 72 dpi a point is a pixel, so the raw 26.6 size passes straight through. If the call
    // fails, FtCharSize keeps its old value and the test below refuses to load at the wrong size.
    if (face.FtCharSize != pxPerEm.Raw() && FT_Set_Char_Size(ft, 0, pxPerEm.Raw(), 72, 72) == 0) {
      face.FtCharSize = pxPerEm.Raw();
    }
    if (face.FtCharSize == pxPerEm.Raw() &&
        FT_Load_Glyph(ft, id, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) == 0 &&
        ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      static const FT_Outline_Funcs funcs = {&OutlineSink::MoveTo,
                                             &OutlineSink::LineTo,
                                             &OutlineSink::ConicTo,
                                             &OutlineSink::CubicTo,
                                             0,
                                             0};
      OutlineSink sink;
      if (FT_Outline_Decompose(&ft->glyph->outline, &funcs, &sink) == 0 && !sink.Verbs.empty()) {
        sink.CloseContour();
        shape = std::make_shared<const ops::Outline>(std::move(sink.Verbs), std::move(sink.Points));
      }
    }
  }
  // Null is stored too, so a space is not loaded again at the next request.
  outlines_.Insert(hash, OutlineEntry{key, shape});
  return shape;
}

ColorBitmap GlyphArt::Bitmap(std::uint16_t faceIndex, std::uint32_t id, Fixed pxPerEm) {
  const GlyphKey key{faceIndex, id, pxPerEm.Raw()};
  const std::uint64_t hash = Hash(key);
  if (BitmapEntry* hit = bitmaps_.Find(hash, [&](const BitmapEntry& e) { return e.Key == key; })) {
    return hit->Bitmap;
  }
  ColorBitmap result;
  LoadedFace& face = faces_[faceIndex];
  FT_Face ft = face.Ft.get();
  if (ft != nullptr && face.Color && pxPerEm.Raw() > 0) {
    face.FtCharSize = -1;  // the strike replaces any char size
    // The order matters: the slot's bitmap is this glyph's only once the load has succeeded.
    if (FT_Select_Size(ft, face.StrikeIndex) == 0 && FT_Load_Glyph(ft, id, FT_LOAD_COLOR) == 0 &&
        ft->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA && ft->glyph->bitmap.width > 0 &&
        ft->glyph->bitmap.rows > 0) {
      const FT_GlyphSlot slot = ft->glyph;
      // Past kMaxBitmapPxPerEm a bitmap would only magnify the strike, at a quadratic cost
      // in memory: larger colour glyphs stay that size.
      const float scale = std::min(pxPerEm.ToFloat(), kMaxBitmapPxPerEm) / face.StrikePxPerEm;
      // A strike of 109 and text at 32 give scale 0.294, so a width of 136 becomes 40; the minimum
      // of 1 keeps tiny text from an empty image.
      const int width = std::max(1, static_cast<int>(std::lround(slot->bitmap.width * scale)));
      const int height = std::max(1, static_cast<int>(std::lround(slot->bitmap.rows * scale)));
      // ScaleBitmap copies the pixels out, as the slot is overwritten by the next load.
      result.Image = std::make_shared<const image::Image>(ScaleBitmap(slot->bitmap, width, height));
      result.Left = static_cast<float>(slot->bitmap_left) * scale;
      // bitmap_top counts upward from the baseline.
      result.Top = -static_cast<float>(slot->bitmap_top) * scale;
    }
  }
  bitmaps_.Insert(hash, BitmapEntry{key, result});
  return result;
}

void GlyphArt::Clear() {
  outlines_.Clear();
  bitmaps_.Clear();
}

}  // namespace vell::toolkit::text
