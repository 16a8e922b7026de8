// GPU painting of operation lists (OpenGL 3.3 core / GLES 3.0 through libepoxy), and an
// offscreen target on EGL's surfaceless platform for tests and snapshots.
#pragma once

#include <memory>

#include "internal/toolkit/image/image.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/result/result.hpp"

namespace vell::toolkit::gpu {

struct PainterStats {
  int DrawCalls = 0;
  int Quads = 0;
  int MasksRasterised = 0;  // coverage masks made this frame (0 in the steady state)
  int MaskCacheHits = 0;
  int TexturesUploaded = 0;
};

// Paints into the framebuffer bound when Paint() is called. Must be created, used and
// destroyed on the thread whose GL context is current. Its shaders are built when first
// needed (a frame with nothing but the background needs none) or by Prepare(); either
// throws std::runtime_error when the context cannot build them.
class Painter {
 public:
  Painter();
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // Clears the framebuffer (widthPx × heightPx, top-left origin) to `background` and
  // plays `list` over it.
  void Paint(const ops::OpList& list, int widthPx, int heightPx,
             ops::Color background = {255, 255, 255, 255});
  // Builds the shaders and lets the driver ready its code for drawing into the bound
  // framebuffer (widthPx × heightPx), without changing a pixel: the first frame that draws
  // is then as quick as any. Paint() does without it; call it once, where the pause is not
  // in the way.
  void Prepare(int widthPx, int heightPx);
  // Builds the shaders now, if not yet built (Paint() and Prepare() do it when needed);
  // throws likewise.
  void BuildShaders();
  const PainterStats& LastStats() const;
  // Frees what only compiling the painter's shaders needed: the driver's compiler state and
  // the heap pages that leaves free. Takes a few milliseconds. Building the shaders does it
  // too; painting is unaffected.
  void ReleaseCompiler();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Which GL the offscreen context speaks: desktop GL 3.3 core, or GLES 3.0 (what a window
// may fall back to; the painter supports both).
enum class GlApi { Desktop, Es };

// A GL context with no display and a framebuffer of a fixed size.
class Offscreen {
 public:
  static Result<std::unique_ptr<Offscreen>> Create(int widthPx, int heightPx,
                                                   GlApi api = GlApi::Desktop);
  ~Offscreen();
  Offscreen(const Offscreen&) = delete;
  Offscreen& operator=(const Offscreen&) = delete;

  // Paints `list` over a `background` clear and reads the pixels back (RGBA8,
  // non-premultiplied, top row first).
  image::Image Render(const ops::OpList& list, ops::Color background = {255, 255, 255, 255});
  // For painting without read-back: the context and framebuffer are current after Create()
  // and Render().
  Painter& GetPainter();

 private:
  Offscreen();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vell::toolkit::gpu
