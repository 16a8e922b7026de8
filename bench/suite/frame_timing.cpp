// vell-frame-timing: the window task's CPU time per frame for the demonstration screen, frame
// by frame, so the suite can report a median and a tail (Google Benchmark gives means).
//   vell-frame-timing [FRAMES] [SCALE]     prints "median_us p99_us max_us mean_us ops"
// Each frame is what the window task does between two submissions: reset the op list and Draw
// the element list into it, with the shaper's caches warm.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <vector>

#include "internal/editor/state/state.hpp"
#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/text/text.hpp"
#include "internal/ui/render/render.hpp"
#include "internal/ui/unit/unit.hpp"

namespace {

using namespace vell;

long long threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 10000;
  const float scale = argc > 2 ? static_cast<float>(std::atof(argv[2])) : 1.0f;
  if (frames <= 0) {
    std::fprintf(stderr, "usage: vell-frame-timing [FRAMES] [SCALE]\n");
    return 2;
  }
  toolkit::text::Shaper shaper{toolkit::fonts::Default()};
  std::unique_ptr<render::Renderer> renderer = render::New(render::Theme{14}, &shaper);
  renderer->SetScale(scale);
  const element::List elems = state::EditorLayout(390, 844);
  toolkit::ops::OpList list;
  toolkit::frame::FrameContext gtx;
  gtx.Constraints.Min = gtx.Constraints.Max = {unit::ToPx(390, scale), unit::ToPx(844, scale)};
  gtx.Metric = {scale, scale};
  gtx.Ops = &list;

  auto drawFrame = [&] {
    list.Reset();
    renderer->Draw(gtx, elems);
  };
  for (int i = 0; i < 100; ++i) drawFrame();  // warm: shaper caches, the scaled icon

  std::vector<long long> costNs(static_cast<std::size_t>(frames));
  for (long long& cost : costNs) {
    const long long start = threadCpuNs();
    drawFrame();
    cost = threadCpuNs() - start;
  }
  std::sort(costNs.begin(), costNs.end());
  const auto at = [&](double quantile) {
    const auto index = static_cast<std::size_t>(quantile * static_cast<double>(frames - 1));
    return static_cast<double>(costNs[index]) / 1000;
  };
  const double meanUs =
      static_cast<double>(std::accumulate(costNs.begin(), costNs.end(), 0LL)) / frames / 1000;
  std::printf("%.2f %.2f %.2f %.2f %zu\n", at(0.5), at(0.99), at(1.0), meanUs, list.Ops().size());
  return 0;
}
