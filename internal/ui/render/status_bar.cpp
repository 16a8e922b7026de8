// The top bar: grey background, row 1 with the left icons and the file name shortened to
// the width the icons and right-side items leave, row 2 with the edit glyphs.
#include <algorithm>
#include <string>

#include "internal/ui/render/bar_style.hpp"
#include "internal/ui/render/px_math.hpp"
#include "internal/ui/render/render.hpp"
#include "internal/ui/render/shorten.hpp"

namespace vell::render {

namespace ops = toolkit::ops;

namespace {

constexpr unit::Dp kMarginDp = 8;
constexpr unit::Dp kIconSpacingDp = 12;
constexpr unit::Dp kIconSizeDp = 16;
constexpr unit::Dp kIconStepDp = 28;    // x step after a drawn left icon
constexpr unit::Dp kSuffixRoomDp = 30;  // room kept for "..." after a shortened name
constexpr unit::Dp kFilenameRowDp = 2;
constexpr unit::Dp kIconsRowDp = 26;
constexpr unit::Dp kGlyphStepDp = 36;  // between the glyph positions of row 2

}  // namespace

void Renderer::drawStatusBar(const toolkit::frame::FrameContext& gtx, const element::StatusBar& sb,
                             element::WindowConstraints) {
  ops::OpList& list = *gtx.Ops;
  const element::Region region = sb.Region();
  const float lineHeight = theme_.FontSize;

  const ops::Rect barRect{toPx(region.X), toPx(region.Y), toPx(region.X + region.W),
                          toPx(region.Y + region.H)};
  fillBarBackground(list, barRect);

  // Width budget for the file name. Every Dp constant is converted on its own before the
  // pixel sums are formed, so a scale that truncates keeps its rounding per item.
  const shaper::ShapedText shapedFilename = ShapeText(gtx, sb.Filename, lineHeight);
  const unit::Px spacingPx = toPx(kIconSpacingDp);
  const unit::Px leftIconWidthPx =
      MulPx(static_cast<unit::Px>(sb.IconLeft.size()), AddPx(toPx(kIconSizeDp), spacingPx));
  unit::Px rightIconWidthPx = 0;
  for (const std::string& item : sb.IconRow) {
    rightIconWidthPx =
        AddPx(rightIconWidthPx, AddPx(ShapeText(gtx, item, lineHeight).Width, spacingPx));
  }
  if (sb.ConflictIcon) {
    rightIconWidthPx =
        AddPx(rightIconWidthPx, AddPx(ShapeText(gtx, "⚠", lineHeight).Width, spacingPx));
  }
  const unit::Px totalRightPx =
      AddPx(AddPx(leftIconWidthPx, rightIconWidthPx), MulPx(2, toPx(kMarginDp)));
  const unit::Px availableWidthPx = std::max<unit::Px>(0, SubPx(toPx(region.W), totalRightPx));
  const unit::Px spaceForTextPx = SubPx(availableWidthPx, toPx(kSuffixRoomDp));

  std::string displayFilename = sb.Filename;
  if (shapedFilename.Width > availableWidthPx && spaceForTextPx > 0) {
    shp_->Layout(shaper::LineLayout(gtx, lineHeight, availableWidthPx), sb.Filename);
    if (auto shortened = shortenToFit(sb.Filename, measureGlyphs(*shp_), spaceForTextPx)) {
      displayFilename = std::move(*shortened);
    }
  }

  ops::ClipToken clip = list.PushClip(barRect);

  const unit::Dp leftX = region.X + kMarginDp;
  const unit::Dp filenameLineY = region.Y + kFilenameRowDp;
  unit::Dp x = leftX;
  for (const std::string& name : sb.IconLeft) {
    if (ImagePtr img = icon(name)) {
      drawPng(gtx, img, x, filenameLineY, kIconSizeDp, kIconSizeDp, kBarInk);
      x += kIconStepDp;
    }
  }
  drawTruncatedText(gtx, *shp_, displayFilename, lineHeight, x, filenameLineY, availableWidthPx,
                    spaceForTextPx, kBarInk);

  const unit::Dp iconsLineY = region.Y + kIconsRowDp;
  drawPng(gtx, icon("cut"), leftX, iconsLineY, kIconSizeDp, kIconSizeDp, kBarInk);
  const unit::Dp firstGlyphX = leftX + kGlyphStepDp;
  drawText(gtx, *shp_, "⎘", theme_.FontSize, firstGlyphX, iconsLineY, kBarInk);
  drawText(gtx, *shp_, "⎘", theme_.FontSize, firstGlyphX + kGlyphStepDp, iconsLineY, kBarInk);
  unit::Dp rightX = (region.X + region.W) - kMarginDp;
  if (sb.ConflictIcon) {
    rightX -= kGlyphStepDp;
    drawText(gtx, *shp_, "⚠", theme_.FontSize, rightX, iconsLineY, kBarInk);
  }
  // The search control shows only when the bar has it.
  if (sb.Search) {
    rightX -= kGlyphStepDp;
    drawText(gtx, *shp_, "🔍", theme_.FontSize, rightX, iconsLineY, kBarInk);
  }

  clip.Pop();
}

}  // namespace vell::render
