// Painter CPU per frame, steady state (masks cached): the GL painter on the offscreen target
// (submission alone, and with glFinish: llvmpipe's threads included) and the CPU painter into
// an X11-like window buffer. Two frames: 200 small rectangles with 200 glyph-sized outlines,
// and the demonstration screen at 390 × 844 (scale 1) and 780 × 1688 (scale 2).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "internal/editor/state/state.hpp"
#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/toolkit/gpu/gpu.hpp"
#include "internal/toolkit/raster/raster.hpp"
#include "internal/toolkit/text/text.hpp"
#include "internal/ui/render/render.hpp"
#include "internal/ui/unit/unit.hpp"

namespace vell::toolkit::gpu {
namespace {

constexpr int kWidthPx = 390, kHeightPx = 844;

// A glyph-like outline about 9 × 12 px: a curved outer contour and a counter, varied a
// little by `seed` so the frame holds several distinct glyphs.
std::shared_ptr<const ops::Outline> Glyph(int seed) {
  const float w = 7.0f + static_cast<float>(seed % 4), h = 11.0f + static_cast<float>(seed % 3);
  ops::PathBuilder b;
  b.MoveTo({0, h / 2})
      .QuadTo({0, 0}, {w / 2, 0})
      .QuadTo({w, 0}, {w, h / 2})
      .CubicTo({w, h * 0.8f}, {w * 0.7f, h}, {w / 2, h})
      .QuadTo({0, h}, {0, h / 2})
      .Close();
  b.MoveTo({2, h / 2}).QuadTo({2, h - 2}, {w / 2, h - 2}).QuadTo({w - 2, h - 2}, {w - 2, h / 2});
  b.QuadTo({w - 2, 2}, {w / 2, 2}).QuadTo({2, 2}, {2, h / 2}).Close();
  return b.BuildOutline();
}

struct Frame {
  std::vector<std::shared_ptr<const ops::Outline>> glyphs;
  std::vector<ops::Path> lines;
  ops::OpList list;

  Frame() {
    for (int i = 0; i < 26; ++i) glyphs.push_back(Glyph(i));
    // 10 lines of 20 glyphs: 200 outlines placed at fractional advances, as shaped text is.
    for (int line = 0; line < 10; ++line) {
      std::vector<ops::PathPart> parts;
      float penX = 0;
      for (int i = 0; i < 20; ++i) {
        const auto& glyph = glyphs[static_cast<std::size_t>((line * 7 + i * 3) % 26)];
        parts.push_back({glyph, {penX, 0}});
        penX += glyph->BoundsMax().X + 1.3f;
      }
      lines.emplace_back(std::move(parts));
    }
    for (int i = 0; i < 200; ++i) {
      const std::int64_t x = (i % 20) * 19, y = 400 + (i / 20) * 40;
      ops::ClipToken clip = list.PushClip(ops::Rect{x, y, x + 16, y + 24});
      list.SetColor({static_cast<std::uint8_t>(i), 120, 200, 255});
      list.Paint();
      clip.Pop();
    }
    for (int line = 0; line < 10; ++line) {
      ops::TransformToken at = list.PushOffset({8.5f, 20.0f + 32.25f * static_cast<float>(line)});
      ops::ClipToken clip = list.PushClip(lines[static_cast<std::size_t>(line)]);
      list.SetColor({0, 0, 0, 255});
      list.Paint();
      clip.Pop();
      at.Pop();
    }
  }
};

// The demonstration screen at 390 × 844 Dp drawn at `scale`, as the window task draws it.
struct Screen {
  explicit Screen(float scale)
      : widthPx(static_cast<int>(unit::ToPx(390, scale))),
        heightPx(static_cast<int>(unit::ToPx(844, scale))),
        renderer(render::New(render::Theme{14}, &shaper)) {
    renderer->SetScale(scale);
    frame::FrameContext gtx;
    gtx.Constraints.Min = gtx.Constraints.Max = {widthPx, heightPx};
    gtx.Metric = {scale, scale};
    gtx.Ops = &list;
    renderer->Draw(gtx, state::EditorLayout(390, 844));
  }

  int widthPx, heightPx;
  text::Shaper shaper{fonts::Default()};
  std::unique_ptr<render::Renderer> renderer;
  ops::OpList list;
};

float ScaleOf(const benchmark::State& state) { return static_cast<float>(state.range(0)) / 10; }

// A buffer laid out as the X11 backend's MIT-SHM frame at depth 24.
struct WindowBuffer {
  WindowBuffer(int width, int height)
      : pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)),
        target{pixels.data(), width, height, width * 4, raster::Format::Xrgb8888} {}
  std::vector<std::uint32_t> pixels;
  raster::Target target;
};

std::unique_ptr<Offscreen> MakeTarget(benchmark::State& state, int widthPx = kWidthPx,
                                      int heightPx = kHeightPx) {
  auto target = Offscreen::Create(widthPx, heightPx);
  if (!target.Ok()) {
    state.SkipWithError(target.ErrorText().c_str());
    return nullptr;
  }
  return std::move(target).Value();
}

void Report(benchmark::State& state, const PainterStats& stats) {
  state.counters["quads"] = stats.Quads;
  state.counters["draws"] = stats.DrawCalls;
  state.counters["rasterised"] = stats.MasksRasterised;
}

// CPU spent by the painter to play the list and submit the draw calls.
void BM_PainterSubmit(benchmark::State& state) {
  auto target = MakeTarget(state);
  if (!target) return;
  Frame frame;
  Painter& painter = target->GetPainter();
  painter.Paint(frame.list, kWidthPx, kHeightPx);  // fills the caches
  glFinish();
  for (auto _ : state) {
    painter.Paint(frame.list, kWidthPx, kHeightPx);
    // Keep the GL queue from growing without bound outside the timed region.
    state.PauseTiming();
    glFinish();
    state.ResumeTiming();
  }
  Report(state, painter.LastStats());
}
BENCHMARK(BM_PainterSubmit)->Unit(benchmark::kMicrosecond);

// The same frame including the wait for llvmpipe to finish drawing it.
void BM_PainterWithFinish(benchmark::State& state) {
  auto target = MakeTarget(state);
  if (!target) return;
  Frame frame;
  Painter& painter = target->GetPainter();
  painter.Paint(frame.list, kWidthPx, kHeightPx);
  glFinish();
  for (auto _ : state) {
    painter.Paint(frame.list, kWidthPx, kHeightPx);
    glFinish();
  }
  Report(state, painter.LastStats());
}
BENCHMARK(BM_PainterWithFinish)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: clearing the framebuffer and playing an empty list, submission only.
void BM_PainterEmptyFrame(benchmark::State& state) {
  auto target = MakeTarget(state);
  if (!target) return;
  ops::OpList empty;
  Painter& painter = target->GetPainter();
  for (auto _ : state) {
    painter.Paint(empty, kWidthPx, kHeightPx);
    state.PauseTiming();
    glFinish();
    state.ResumeTiming();
  }
}
// A fixed count: the timed part is tiny beside the untimed glFinish, so timing it to the
// library's half second would take tens of thousands of frames and over a minute.
BENCHMARK(BM_PainterEmptyFrame)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The CPU painter on the same frame of rectangles and outlines.
void BM_CpuPainter(benchmark::State& state) {
  Frame frame;
  WindowBuffer buffer(kWidthPx, kHeightPx);
  raster::Painter painter;
  painter.Paint(frame.list, buffer.target);  // fills the caches
  for (auto _ : state) {
    painter.Paint(frame.list, buffer.target);
    benchmark::DoNotOptimize(buffer.pixels.data());
  }
  state.counters["composites"] = painter.LastStats().Composites;
  state.counters["rasterised"] = painter.LastStats().MasksRasterised;
}
BENCHMARK(BM_CpuPainter)->Unit(benchmark::kMicrosecond);

// The demonstration screen painted on the CPU into a window buffer: all the painting a frame
// costs there (presenting it is the window's).
void BM_ScreenCpu(benchmark::State& state) {
  Screen screen(ScaleOf(state));
  WindowBuffer buffer(screen.widthPx, screen.heightPx);
  raster::Painter painter;
  painter.Paint(screen.list, buffer.target);
  for (auto _ : state) {
    painter.Paint(screen.list, buffer.target);
    benchmark::DoNotOptimize(buffer.pixels.data());
  }
  state.counters["composites"] = painter.LastStats().Composites;
  state.counters["rasterised"] = painter.LastStats().MasksRasterised;
}
BENCHMARK(BM_ScreenCpu)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

// The demonstration screen on the GL painter until llvmpipe has drawn it: CPU of the whole
// process, its rasteriser threads included.
void BM_ScreenGl(benchmark::State& state) {
  Screen screen(ScaleOf(state));
  auto target = MakeTarget(state, screen.widthPx, screen.heightPx);
  if (!target) return;
  Painter& painter = target->GetPainter();
  (void)target->Render(screen.list);  // makes the framebuffer current, fills the caches
  for (auto _ : state) {
    painter.Paint(screen.list, screen.widthPx, screen.heightPx);
    glFinish();
  }
  Report(state, painter.LastStats());
}
BENCHMARK(BM_ScreenGl)
    ->Arg(10)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
}  // namespace vell::toolkit::gpu

BENCHMARK_MAIN();
