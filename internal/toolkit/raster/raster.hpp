// CPU painting of operation lists: the same clips, coverage masks and blending as the GL
// painter, composited with pixman straight into a caller's pixels; and an offscreen buffer
// for tests and snapshots. Nothing here loads a GL library.
#pragma once

#include <memory>

#include "internal/toolkit/image/image.hpp"
#include "internal/toolkit/ops/ops.hpp"

namespace vell::toolkit::raster {

// How a target's pixels are laid out; every format is 32 bits a pixel, alpha premultiplied.
enum class Format {
  Xrgb8888,  // native-endian words 0x??RRGGBB, the top byte unused: an X11 window surface
  Argb8888,  // native-endian words 0xAARRGGBB: a Wayland wl_shm ARGB8888 buffer
  Rgba8,     // bytes R, G, B, A: image::Image's layout
};

// Pixels owned by the caller, top row first. StrideBytes is a multiple of 4, at least
// WidthPx * 4.
struct Target {
  void* Pixels = nullptr;
  int WidthPx = 0, HeightPx = 0;
  int StrideBytes = 0;
  Format PixelFormat = Format::Xrgb8888;
};

struct PainterStats {
  int Composites = 0;       // pixman composites of fills and mask parts, the background apart
  int MasksRasterised = 0;  // coverage masks made this frame (0 in the steady state)
  int MaskCacheHits = 0;
  int ImagesPremultiplied = 0;  // images converted for compositing this frame
};

// Not thread-safe; any one thread at a time may use it.
class Painter {
 public:
  Painter();
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // Fills `target` with `background` and plays `list` over it. Pixels outside what the list
  // paints are written once, by the background fill.
  void Paint(const ops::OpList& list, const Target& target,
             ops::Color background = {255, 255, 255, 255});
  const PainterStats& LastStats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A painter and a pixel buffer of a fixed, positive size.
class Offscreen {
 public:
  Offscreen(int widthPx, int heightPx);
  ~Offscreen();
  Offscreen(const Offscreen&) = delete;
  Offscreen& operator=(const Offscreen&) = delete;

  // Paints `list` over a `background` fill and returns the pixels (RGBA8, non-premultiplied,
  // top row first), as gpu::Offscreen::Render does.
  image::Image Render(const ops::OpList& list, ops::Color background = {255, 255, 255, 255});
  Painter& GetPainter() { return painter_; }

 private:
  Painter painter_;
  image::Image premultiplied_;
};

}  // namespace vell::toolkit::raster
