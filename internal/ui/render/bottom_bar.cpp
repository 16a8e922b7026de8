// The bottom bar: grey background over its region, and one text line placed from the
// frame's bottom edge with the cursor position, byte position and word-wrap state.
#include <algorithm>
#include <array>
#include <string>

#include "internal/ui/render/bar_style.hpp"
#include "internal/ui/render/px_math.hpp"
#include "internal/ui/render/render.hpp"

namespace vell::render {

namespace ops = toolkit::ops;

namespace {

constexpr unit::Dp kBarHeightDp = 24;
constexpr unit::Dp kBottomMarginDp = 10;
constexpr unit::Dp kInnerMarginDp = 8;

}  // namespace

BottomBarShown Renderer::showBottomBar(const toolkit::frame::FrameContext& gtx,
                                       const element::BottomBar& bb) {
  BottomBarShown shown;
  const element::Region region = bb.Region();
  shown.BarPx = {toPx(region.X), toPx(region.Y), toPx(region.X + region.W),
                 toPx(region.Y + region.H)};

  const element::Point maxPx{gtx.Constraints.Max.X, gtx.Constraints.Max.Y};
  const unit::Px regXPx = toPx(region.X);
  const unit::Px regWPx = toPx(region.W);
  const unit::Px rightXPx = std::min(AddPx(regXPx, regWPx), maxPx.X);
  const unit::Px barW = SubPx(rightXPx, regXPx);
  const unit::Px bottomBarHeightPx = toPx(kBarHeightDp);
  const unit::Px marginPx = toPx(kBottomMarginDp);
  const unit::Px drawYPx = SubPx(SubPx(maxPx.Y, bottomBarHeightPx), marginPx);
  const unit::Dp drawY = toDp(drawYPx);
  const unit::Px innerMarginPx = toPx(kInnerMarginDp);

  // Left texts start at the inner margin, centred ones sit in the middle of
  // [regXPx, rightXPx) (halves truncate toward zero), right ones end at the inner margin.
  auto placedXDp = [&](element::BarAlignment align, unit::Px widthPx) -> unit::Dp {
    switch (align) {
      case element::BarAlignment::BarCenter:
        return toDp(SubPx(AddPx(regXPx, barW / 2), widthPx / 2));
      case element::BarAlignment::BarRight:
        return toDp(SubPx(rightXPx, AddPx(widthPx, innerMarginPx)));
      case element::BarAlignment::BarLeft:
      default:
        return toDp(AddPx(regXPx, innerMarginPx));
    }
  };

  const std::array<std::string, 3> texts = {bb.CursorPos, bb.BytePos,
                                            "Wrap:" + element::boolToString(bb.WordWrap)};
  const std::array<element::BarAlignment, 3> aligns = {bb.CursorAlign, bb.BytePosAlign,
                                                       bb.WrapAlign};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    shaper::ShapedText shaped = ShapeText(gtx, texts[i], theme_.FontSize);
    const unit::Dp x = placedXDp(aligns[i], shaped.Width);
    const unit::Px xPx = toPx(x), yPx = toPx(drawY);
    shown.Texts[i] = {
        texts[i], x, drawY, {xPx, yPx, AddPx(xPx, shaped.Width), AddPx(yPx, shaped.Height)}, {}};
    shown.Shaped[i] = std::move(shaped);
  }
  return shown;
}

void Renderer::drawBottomBar(const toolkit::frame::FrameContext& gtx, const element::BottomBar& bb,
                             element::WindowConstraints) {
  const BottomBarShown shown = showBottomBar(gtx, bb);
  // The texts below are deliberately not clipped to the bar.
  fillBarBackground(*gtx.Ops, shown.BarPx);
  for (std::size_t i = 0; i < shown.Texts.size(); ++i) {
    DrawShapedText(gtx, shown.Shaped[i], shown.Texts[i].X, shown.Texts[i].Y, kBarInk);
  }
}

}  // namespace vell::render
