// The CPU painter: plays an operation list into pixman composites over the target, one per
// fill or mask part, each as the GL painter's quad would blend: the premultiplied source,
// times the coverage, over what is there.
#include <pixman.h>

#include <cassert>
#include <cstdint>

#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/paint/coverage.hpp"
#include "internal/toolkit/paint/geometry.hpp"
#include "internal/toolkit/paint/player.hpp"
#include "internal/toolkit/raster/image_cache.hpp"
#include "internal/toolkit/raster/mask_cache.hpp"
#include "internal/toolkit/raster/pixman_image.hpp"
#include "internal/toolkit/raster/raster.hpp"

namespace vell::toolkit::raster {
namespace {

using paint::IntRect;
using paint::Premultiply;

pixman_format_code_t PixmanFormat(Format format) {
  switch (format) {
    case Format::Xrgb8888:
      return PIXMAN_x8r8g8b8;
    case Format::Argb8888:
      return PIXMAN_a8r8g8b8;
    case Format::Rgba8:
      return PIXMAN_a8b8g8r8;
  }
  return PIXMAN_x8r8g8b8;
}

// A premultiplied colour as a pixel of `format`.
std::uint32_t PixelOf(ops::Color c, Format format) {
  const std::uint32_t r = Premultiply(c.R, c.A), g = Premultiply(c.G, c.A),
                      b = Premultiply(c.B, c.A), a = c.A;
  if (format == Format::Rgba8) return a << 24 | b << 16 | g << 8 | r;
  return a << 24 | r << 16 | g << 8 | b;
}

// A one-pixel repeating image: pixman composites it as a solid colour, read at each composite,
// so one image serves every colour without allocating.
struct SolidSource {
  explicit SolidSource(pixman_format_code_t format)
      : Image(pixman_image_create_bits(format, 1, 1, &Pixel, 4)) {
    pixman_image_set_repeat(Image.get(), PIXMAN_REPEAT_NORMAL);
  }
  SolidSource(const SolidSource&) = delete;  // the image points at Pixel
  SolidSource& operator=(const SolidSource&) = delete;

  std::uint32_t Pixel = 0;
  PixmanImage Image;
};

}  // namespace

struct Painter::Impl final : paint::FillSink {
  void Paint(const ops::OpList& list, const Target& target, ops::Color background);
  void Fill(const paint::Fill& fill) override;
  void Composite(pixman_image_t* source, pixman_image_t* mask, const IntRect& area,
                 const IntRect& sourceArea, const IntRect& maskArea);
  // The pixman image over the target's pixels, made again only when they change.
  void UseTarget(const Target& target);

  paint::Player player;
  MaskCache masks;
  ImageCache images;
  // Opaque colours go through an image without alpha, so pixman copies rather than blends.
  SolidSource opaque{PIXMAN_x8r8g8b8}, translucent{PIXMAN_a8r8g8b8};
  Target target;
  PixmanImage targetImage;
  PainterStats stats;
  std::uint64_t frame = 0;
};

void Painter::Impl::UseTarget(const Target& t) {
  if (targetImage && t.Pixels == target.Pixels && t.WidthPx == target.WidthPx &&
      t.HeightPx == target.HeightPx && t.StrideBytes == target.StrideBytes &&
      t.PixelFormat == target.PixelFormat) {
    return;
  }
  assert(t.StrideBytes % 4 == 0 && t.StrideBytes >= t.WidthPx * 4 && "rows of whole pixels");
  target = t;
  targetImage.reset(pixman_image_create_bits(PixmanFormat(t.PixelFormat), t.WidthPx, t.HeightPx,
                                             static_cast<std::uint32_t*>(t.Pixels), t.StrideBytes));
}

void Painter::Impl::Paint(const ops::OpList& list, const Target& t, ops::Color background) {
  stats = PainterStats{};
  ++frame;
  if (t.WidthPx <= 0 || t.HeightPx <= 0 || t.Pixels == nullptr) return;
  UseTarget(t);
  pixman_fill(static_cast<std::uint32_t*>(t.Pixels), t.StrideBytes / 4, 32, 0, 0, t.WidthPx,
              t.HeightPx, PixelOf(background, t.PixelFormat));
  player.Play(list, t.WidthPx, t.HeightPx, *this);
  if (stats.MasksRasterised > 0) marks::Mark("glyph masks rasterised");
  images.Prune(frame);
}

void Painter::Impl::Fill(const paint::Fill& fill) {
  pixman_image_t* source = nullptr;
  IntRect sourceArea = fill.Area;  // where the source's top-left pixel lies: any, for a colour
  if (fill.Image != nullptr) {
    bool converted = false;
    const ChannelOrder order =
        target.PixelFormat == Format::Rgba8 ? ChannelOrder::Rgba : ChannelOrder::Argb;
    source = images.Get(*fill.Image, order, frame, converted);
    if (converted) ++stats.ImagesPremultiplied;
    sourceArea = fill.ImageArea;
  } else {
    SolidSource& solid = fill.Color.A == 255 ? opaque : translucent;
    solid.Pixel = PixelOf(fill.Color, Format::Argb8888);
    source = solid.Image.get();
  }

  if (fill.Outline == nullptr) {
    Composite(source, nullptr, fill.Area, sourceArea, fill.Area);
    return;
  }
  for (const ops::PathPart& part : fill.Outline->Parts()) {
    if (!part.Shape) continue;
    const paint::PlacedOutline placed = paint::Place(
        *part.Shape, {fill.OutlineOrigin.X + part.Offset.X, fill.OutlineOrigin.Y + part.Offset.Y});
    // Parts wholly outside the clip are neither rasterised nor drawn.
    if (placed.Reach.Intersect(fill.Area).Empty()) continue;

    const MaskCache::Mask* mask = nullptr;
    switch (masks.Find(*part.Shape, placed.PhaseX, placed.PhaseY, mask)) {
      case MaskCache::Status::Hit:
        ++stats.MaskCacheHits;
        break;
      case MaskCache::Status::Rasterised:
        ++stats.MasksRasterised;
        break;
      case MaskCache::Status::Undrawable:
        continue;
    }
    if (!mask->Image) continue;
    const IntRect maskArea = mask->Box.At(placed.X, placed.Y);
    const IntRect covered = maskArea.Intersect(fill.Area);
    if (!covered.Empty()) Composite(source, mask->Image.get(), covered, sourceArea, maskArea);
  }
}

// Composites `source` (its top-left pixel at sourceArea's) through `mask` (likewise at
// maskArea's) over the target's `area`, which lies inside the target.
void Painter::Impl::Composite(pixman_image_t* source, pixman_image_t* mask, const IntRect& area,
                              const IntRect& sourceArea, const IntRect& maskArea) {
  ++stats.Composites;
  const auto x = static_cast<int>(area.MinX), y = static_cast<int>(area.MinY);
  pixman_image_composite32(
      PIXMAN_OP_OVER, source, mask, targetImage.get(),
      static_cast<int>(area.MinX - sourceArea.MinX), static_cast<int>(area.MinY - sourceArea.MinY),
      static_cast<int>(area.MinX - maskArea.MinX), static_cast<int>(area.MinY - maskArea.MinY), x,
      y, static_cast<int>(area.MaxX - area.MinX), static_cast<int>(area.MaxY - area.MinY));
}

Painter::Painter() : impl_(std::make_unique<Impl>()) {}
Painter::~Painter() = default;

void Painter::Paint(const ops::OpList& list, const Target& target, ops::Color background) {
  impl_->Paint(list, target, background);
}

const PainterStats& Painter::LastStats() const { return impl_->stats; }

}  // namespace vell::toolkit::raster
