// Window-task CPU per frame for the demonstration screen: Renderer::Draw into a reused op
// list with the shaper's caches warm, and, apart from it, the painter playing that list on
// an offscreen target, at scales 1 and 1.5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "internal/editor/state/state.hpp"
#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/toolkit/gpu/gpu.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/text/text.hpp"
#include "internal/ui/render/render.hpp"
#include "internal/ui/unit/unit.hpp"

namespace {

using namespace vell;

// The demonstration screen at 390 × 844 Dp drawn at `scale`, as the window task draws it.
struct Screen {
  explicit Screen(float scale)
      : widthPx(unit::ToPx(390, scale)),
        heightPx(unit::ToPx(844, scale)),
        elems(state::EditorLayout(390, 844)),
        renderer(render::New(render::Theme{14}, &shaper)) {
    renderer->SetScale(scale);
    gtx.Constraints.Min = gtx.Constraints.Max = {widthPx, heightPx};
    gtx.Metric = {scale, scale};
    gtx.Ops = &list;
  }
  void DrawFrame() {
    list.Reset();
    renderer->Draw(gtx, elems);
  }
  void PaintFrame(toolkit::gpu::Painter& painter) {
    painter.Paint(list, static_cast<int>(widthPx), static_cast<int>(heightPx));
  }

  unit::Px widthPx, heightPx;
  element::List elems;
  toolkit::text::Shaper shaper{toolkit::fonts::Default()};
  std::unique_ptr<render::Renderer> renderer;
  toolkit::ops::OpList list;
  toolkit::frame::FrameContext gtx;
};

float ScaleOf(const benchmark::State& state) { return static_cast<float>(state.range(0)) / 10; }

// An offscreen target the size of `screen`, or null with the benchmark marked failed.
std::unique_ptr<toolkit::gpu::Offscreen> TargetFor(const Screen& screen, benchmark::State& state) {
  auto target = toolkit::gpu::Offscreen::Create(static_cast<int>(screen.widthPx),
                                                static_cast<int>(screen.heightPx));
  if (!target.Ok()) {
    state.SkipWithError(target.ErrorText().c_str());
    return nullptr;
  }
  return std::move(target).Value();
}

void BM_DrawFrame(benchmark::State& state) {
  Screen screen(ScaleOf(state));
  screen.DrawFrame();  // warm the shaper's caches and the scaled icon
  for (auto _ : state) {
    screen.DrawFrame();
    benchmark::DoNotOptimize(screen.list.Ops().data());
  }
  state.counters["ops"] = static_cast<double>(screen.list.Ops().size());
}
BENCHMARK(BM_DrawFrame)->Arg(10)->Arg(15)->Unit(benchmark::kMicrosecond);

void BM_PaintFrame(benchmark::State& state) {
  Screen screen(ScaleOf(state));
  const auto target = TargetFor(screen, state);
  if (!target) return;
  toolkit::gpu::Painter& painter = target->GetPainter();
  screen.DrawFrame();
  // Render() once to make the offscreen framebuffer current and warm the atlas.
  (void)target->Render(screen.list);
  for (auto _ : state) screen.PaintFrame(painter);
  state.counters["draw_calls"] = painter.LastStats().DrawCalls;
  state.counters["masks_rasterised"] = painter.LastStats().MasksRasterised;
  state.counters["textures_uploaded"] = painter.LastStats().TexturesUploaded;
}
BENCHMARK(BM_PaintFrame)->Arg(10)->Arg(15)->Unit(benchmark::kMicrosecond);

// Cache behaviour over 100 frames of the same screen from a cold start: how often the
// shaper finds its layouts and glyph paths, and the painter its coverage masks.
void BM_HundredFramesCacheHits(benchmark::State& state) {
  for (auto _ : state) {
    Screen screen(ScaleOf(state));
    const auto target = TargetFor(screen, state);
    if (!target) return;
    toolkit::gpu::Painter& painter = target->GetPainter();
    double maskHits = 0, masksRasterised = 0;
    for (int frame = 0; frame < 100; ++frame) {
      screen.DrawFrame();
      screen.PaintFrame(painter);
      maskHits += painter.LastStats().MaskCacheHits;
      masksRasterised += painter.LastStats().MasksRasterised;
    }
    const auto stats = screen.shaper.Stats();
    auto rate = [](double hits, double misses) { return hits / std::max(1.0, hits + misses); };
    state.counters["layout_hit_rate"] =
        rate(static_cast<double>(stats.LayoutHits), static_cast<double>(stats.LayoutMisses));
    state.counters["path_hit_rate"] =
        rate(static_cast<double>(stats.PathHits), static_cast<double>(stats.PathMisses));
    state.counters["bitmap_hit_rate"] =
        rate(static_cast<double>(stats.BitmapHits), static_cast<double>(stats.BitmapMisses));
    state.counters["mask_hit_rate"] = rate(maskHits, masksRasterised);
  }
}
BENCHMARK(BM_HundredFramesCacheHits)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
