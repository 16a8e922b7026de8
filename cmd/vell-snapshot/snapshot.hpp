// The editor screen rendered offscreen: the same layout, renderer and painters as the window,
// at a given pixel size and scale, without any display.
#pragma once

#include <optional>
#include <string>

#include "internal/toolkit/gpu/gpu.hpp"
#include "internal/toolkit/image/image.hpp"
#include "internal/toolkit/raster/raster.hpp"
#include "internal/toolkit/result/result.hpp"

namespace vell::snapshot {

// The CPU painter needs no GL at all; the GL painter paints on EGL's surfaceless platform.
enum class PainterKind { Cpu, Gl };

struct Options {
  int WidthPx = 390;
  int HeightPx = 844;
  float Scale = 1;  // pixels per Dp (and per Sp)
  // The status bar's name instead of the demonstration's, and its conflict flag set.
  std::optional<std::string> Filename = std::nullopt;
  bool Conflict = false;
  PainterKind Painter = PainterKind::Cpu;
};

// Lays the editor screen out for WidthPx × HeightPx pixels (WidthPx / Scale Dp wide), with
// the status bar's name and conflict flag as asked, draws it and paints it offscreen with
// the painter asked for.
toolkit::Result<toolkit::image::Image> RenderScreen(const Options& options);
// The same on a target of that size the caller keeps (Painter is then the target's).
toolkit::image::Image RenderScreen(const Options& options, toolkit::gpu::Offscreen& target);
toolkit::image::Image RenderScreen(const Options& options, toolkit::raster::Offscreen& target);

}  // namespace vell::snapshot
