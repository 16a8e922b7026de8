// Offscreen rendering of the editor screen.
#include "cmd/vell-snapshot/snapshot.hpp"

#include <memory>
#include <variant>
#include <vector>

#include "internal/editor/state/state.hpp"
#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/toolkit/frame/frame.hpp"
#include "internal/toolkit/gpu/gpu.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/raster/raster.hpp"
#include "internal/toolkit/text/text.hpp"
#include "internal/ui/element/element.hpp"
#include "internal/ui/render/render.hpp"
#include "internal/ui/unit/unit.hpp"

namespace vell::snapshot {

namespace {

// The text size the window draws with.
constexpr float kFontSizeSp = 14;

// The editor's elements with the status bar's name and conflict flag replaced as asked.
element::List WithStatusBarOptions(element::List elems, const Options& options) {
  // Without either option the list is passed on uncopied. The optional is tested, not its text, so
  // an empty name still counts as given.
  if (!options.Filename && !options.Conflict) return elems;
  // The list's elements are const, so the changes go into a copy that is wrapped as a new list
  // below.
  std::vector<element::Element> changed = *elems;
  for (element::Element& elem : changed) {
    const auto* bar = std::get_if<element::StatusBar>(&elem.Record());
    if (bar == nullptr) continue;
    element::StatusBar edited = *bar;
    if (options.Filename) edited.Filename = *options.Filename;
    // Conflict can only switch the flag on; when false, the bar keeps the value the layout gave
    // it.
    if (options.Conflict) edited.ConflictIcon = true;
    elem = std::move(edited);
  }
  return std::make_shared<const std::vector<element::Element>>(std::move(changed));
}

// Draws the screen and paints it on `target`, a gpu or raster Offscreen.
template <class Offscreen>
toolkit::image::Image Render(const Options& options, Offscreen& target) {
  // The layout works in Dp while the options are in pixels: 390 px at scale 2 is laid out 195 Dp
  // wide.
  const element::List elems =
      WithStatusBarOptions(state::EditorLayout(unit::ToDp(options.WidthPx, options.Scale),
                                               unit::ToDp(options.HeightPx, options.Scale)),
                           options);
  // Declared before the renderer, which is given its address, so it is destroyed after it.
  toolkit::text::Shaper shp(toolkit::fonts::Default());
  std::unique_ptr<render::Renderer> renderer = render::New(render::Theme{kFontSizeSp}, &shp);
  renderer->SetScale(options.Scale);

  toolkit::ops::OpList list;
  toolkit::frame::FrameContext gtx;
  // Equal minimum and maximum leave the drawing exactly one size, the whole target.
  gtx.Constraints.Min = gtx.Constraints.Max = {options.WidthPx, options.HeightPx};
  gtx.Metric = {options.Scale, options.Scale};
  gtx.Ops = &list;
  // Draw only records operations into `list`; the pixels come from the target's Render below.
  renderer->Draw(gtx, elems);
  return target.Render(list);
}

}  // namespace

toolkit::Result<toolkit::image::Image> RenderScreen(const Options& options) {
  if (options.Painter == PainterKind::Cpu) {
    // Checked before the target is constructed, since a constructor has no Result to report a bad
    // size through; the GL branch gets its errors from Create.
    if (options.WidthPx <= 0 || options.HeightPx <= 0) {
      return toolkit::Error{"snapshot: size must be positive"};
    }
    toolkit::raster::Offscreen target(options.WidthPx, options.HeightPx);
    return Render(options, target);
  }
  auto target = toolkit::gpu::Offscreen::Create(options.WidthPx, options.HeightPx);
  if (!target.Ok()) return toolkit::Error{target.ErrorText()};
  return Render(options, *target.Value());
}

// The layout still takes its size from `options`, so WidthPx and HeightPx must match those
// `target` was made with.
toolkit::image::Image RenderScreen(const Options& options, toolkit::gpu::Offscreen& target) {
  return Render(options, target);
}

toolkit::image::Image RenderScreen(const Options& options, toolkit::raster::Offscreen& target) {
  return Render(options, target);
}

}  // namespace vell::snapshot
