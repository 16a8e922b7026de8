// Fuzzes the whole screen path: the editor layout at an arbitrary size, extra elements with
// arbitrary fields, the renderer at an arbitrary scale, and the GPU painter playing the result
// offscreen. The op list must come out balanced and the painter must paint it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz/screen_input.hpp"
#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/toolkit/gpu/gpu.hpp"
#include "internal/toolkit/text/text.hpp"
#include "internal/ui/render/render.hpp"

namespace {

namespace ops = vell::toolkit::ops;

void require(bool ok) {
  if (!ok) std::abort();
}

constexpr int kTargetPx = 160;

struct Screen {
  vell::toolkit::text::Shaper shaper{vell::toolkit::fonts::Default()};
  std::unique_ptr<vell::render::Renderer> renderer = vell::render::New({14}, &shaper);
  std::unique_ptr<vell::toolkit::gpu::Offscreen> target;
  ops::OpList list;

  Screen() {
    auto made = vell::toolkit::gpu::Offscreen::Create(kTargetPx, kTargetPx);
    if (!made.Ok()) {
      std::fprintf(stderr, "screen_fuzz: no offscreen target: %s\n", made.ErrorText().c_str());
      std::abort();
    }
    target = std::move(made).Value();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Never destroyed: tearing EGL down at exit unloads the Mesa driver, and LeakSanitizer then
  // reports the driver's own allocations as leaks it cannot name.
  static Screen& screen = *new Screen;
  const vell::fuzz::ScreenInput input = vell::fuzz::DecodeScreen(data, size);

  vell::toolkit::frame::FrameContext gtx;
  gtx.Constraints.Min = {input.WidthPx, input.HeightPx};
  gtx.Constraints.Max = {input.WidthPx, input.HeightPx};
  gtx.Metric = {input.Scale, input.Scale};
  gtx.Ops = &screen.list;
  screen.list.Reset();
  screen.renderer->SetScale(input.Scale);
  screen.renderer->Draw(gtx, input.Elements);
  require(ops::Unbalanced(screen.list.Ops()).empty());

  const vell::toolkit::image::Image img = screen.target->Render(screen.list);
  require(img.Width == kTargetPx && img.Height == kTargetPx);
  return 0;
}
