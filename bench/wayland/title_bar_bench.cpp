// CPU of Vell's own Wayland title bar: what one redraw costs (its operations, then the CPU
// painter into a buffer of its size), as during an interactive resize, where the bar is
// drawn again at each new width; the title's shaping comes from the shaper's cache after the
// first. Set beside the window's own frame (vell-wlbench's resize_us) it gives the share the
// decorations add to a resize.
#include <benchmark/benchmark.h>

#include <vector>

#include "internal/toolkit/platform/wayland/decorations.hpp"
#include "internal/toolkit/raster/raster.hpp"

namespace {

using namespace vell::toolkit;

void BM_TitleBarRedrawPerResizeStep(benchmark::State& state) {
  const double scale = static_cast<double>(state.range(0));
  widget::Theme theme;
  raster::Painter painter;
  ops::OpList list;
  platform::wayland::TitleBarLook look;
  look.Title = "Vell";
  look.Scale = scale;
  look.Focused = true;
  const int maxWidthPx = static_cast<int>(800 * scale);
  const int heightPx = static_cast<int>(platform::wayland::kTitleBarDp * scale);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(maxWidthPx) * heightPx);
  int widthDp = 390;
  for (auto _ : state) {
    look.WidthDp = widthDp;
    list.Reset();
    platform::wayland::DrawTitleBar(list, theme, look);
    const int widthPx = static_cast<int>(widthDp * scale);
    painter.Paint(list, {pixels.data(), widthPx, heightPx, widthPx * 4, raster::Format::Xrgb8888},
                  platform::wayland::TitleBarBackground(look));
    benchmark::DoNotOptimize(pixels.data());
    widthDp = widthDp < 700 ? widthDp + 1 : 390;  // one pixel a step, as a resize drags
  }
}
BENCHMARK(BM_TitleBarRedrawPerResizeStep)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
