// The bottom bar: grey background over its region, and one text line placed from the
// frame's bottom edge with the cursor position, byte position and word-wrap state.
#include <algorithm>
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

void Renderer::drawBottomBar(const toolkit::frame::FrameContext& gtx, const element::BottomBar& bb,
                             element::WindowConstraints constraints) {
  ops::OpList& list = *gtx.Ops;
  const element::Region region = bb.Region();

  // The texts below are deliberately not clipped to the bar.
  fillBarBackground(list, ops::Rect{toPx(region.X), toPx(region.Y), toPx(region.X + region.W),
                                    toPx(region.Y + region.H)});

  const unit::Px regXPx = toPx(region.X);
  const unit::Px regWPx = toPx(region.W);
  const unit::Px rightXPx = std::min(AddPx(regXPx, regWPx), constraints.Max.X);
  const unit::Px barW = SubPx(rightXPx, regXPx);
  const unit::Px bottomBarHeightPx = toPx(kBarHeightDp);
  const unit::Px marginPx = toPx(kBottomMarginDp);
  const unit::Px drawYPx = SubPx(SubPx(constraints.Max.Y, bottomBarHeightPx), marginPx);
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

  const float size = theme_.FontSize;
  const shaper::ShapedText cursorShaped = ShapeText(gtx, bb.CursorPos, size);
  DrawShapedText(gtx, cursorShaped, placedXDp(bb.CursorAlign, cursorShaped.Width), drawY, kBarInk);

  const shaper::ShapedText bytePosShaped = ShapeText(gtx, bb.BytePos, size);
  DrawShapedText(gtx, bytePosShaped, placedXDp(bb.BytePosAlign, bytePosShaped.Width), drawY,
                 kBarInk);

  const std::string wrapText = "Wrap:" + element::boolToString(bb.WordWrap);
  const shaper::ShapedText wrapShaped = ShapeText(gtx, wrapText, size);
  DrawShapedText(gtx, wrapShaped, placedXDp(bb.WrapAlign, wrapShaped.Width), drawY, kBarInk);
}

}  // namespace vell::render
