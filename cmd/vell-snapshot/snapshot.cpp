// Offscreen rendering of the editor screen.
#include "cmd/vell-snapshot/snapshot.hpp"

#include <memory>

#include "internal/editor/state/state.hpp"
#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/toolkit/frame/frame.hpp"
#include "internal/toolkit/gpu/gpu.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/text/text.hpp"
#include "internal/ui/render/render.hpp"
#include "internal/ui/unit/unit.hpp"

namespace vell::snapshot {

// The text size the window draws with.
constexpr float kFontSizeSp = 14;

toolkit::Result<toolkit::image::Image> RenderScreen(const Options& options) {
  auto target = toolkit::gpu::Offscreen::Create(options.WidthPx, options.HeightPx);
  if (!target.Ok()) return toolkit::Error{target.ErrorText()};
  return RenderScreen(options, *target.Value());
}

toolkit::image::Image RenderScreen(const Options& options, toolkit::gpu::Offscreen& target) {
  const element::List elems = state::EditorLayout(unit::ToDp(options.WidthPx, options.Scale),
                                                  unit::ToDp(options.HeightPx, options.Scale));
  toolkit::text::Shaper shp(toolkit::fonts::Default());
  std::unique_ptr<render::Renderer> renderer = render::New(render::Theme{kFontSizeSp}, &shp);
  renderer->SetScale(options.Scale);

  toolkit::ops::OpList list;
  toolkit::frame::FrameContext gtx;
  gtx.Constraints.Min = gtx.Constraints.Max = {options.WidthPx, options.HeightPx};
  const float metric = options.Metric > 0 ? options.Metric : options.Scale;
  gtx.Metric = {metric, metric};
  gtx.Ops = &list;
  renderer->Draw(gtx, elems);
  return target.Render(list);
}

}  // namespace vell::snapshot
