// The top bar: grey background, row 1 with the left icons and the file name shortened to
// the width the icons and right-side items leave, row 2 with the edit glyphs. What it shows
// is worked out first (showStatusBar), then drawn from that.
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

StatusBarShown Renderer::showStatusBar(const toolkit::frame::FrameContext& gtx,
                                       const element::StatusBar& sb, Boxes boxes) {
  StatusBarShown shown;
  const element::Region region = sb.Region();
  const float lineHeight = theme_.FontSize;
  shown.BarPx = {toPx(region.X), toPx(region.Y), toPx(region.X + region.W),
                 toPx(region.Y + region.H)};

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

  const unit::Dp leftX = region.X + kMarginDp;
  const unit::Dp filenameLineY = region.Y + kFilenameRowDp;
  unit::Dp x = leftX;
  shown.LeftIcons.reserve(sb.IconLeft.size());
  for (const std::string& name : sb.IconLeft) {
    if (icon(name)) {
      shown.LeftIcons.push_back(
          {name, x, filenameLineY, imageBoxPx(x, filenameLineY, kIconSizeDp, kIconSizeDp), {}});
      x += kIconStepDp;
    }
  }
  shown.FilenameWidthPx = availableWidthPx;
  shown.FilenameLaidOut =
      fitText(gtx, *shp_, displayFilename, lineHeight, availableWidthPx, spaceForTextPx);
  if (boxes == Boxes::Measure) {
    shp_->Layout(shaper::LineLayout(gtx, lineHeight, availableWidthPx), shown.FilenameLaidOut);
    shown.Filename = shownLine(*shp_, shown.FilenameLaidOut, x, filenameLineY);
  } else {
    shown.Filename = {"", x, filenameLineY, {}, {}};  // drawing needs only FilenameLaidOut
  }

  const unit::Dp iconsLineY = region.Y + kIconsRowDp;
  if (icon("cut")) {
    shown.CutIcon = {
        "cut", leftX, iconsLineY, imageBoxPx(leftX, iconsLineY, kIconSizeDp, kIconSizeDp), {}};
  }
  shown.Glyphs.reserve(4);
  auto glyphAt = [&](std::string glyph, unit::Dp glyphX) {
    if (boxes == Boxes::Skip) {
      shown.Glyphs.push_back({std::move(glyph), glyphX, iconsLineY, {}, {}});
      return;
    }
    shp_->Layout(shaper::LineLayout(gtx, theme_.FontSize, shaper::kMaxLineWidthPx), glyph);
    shown.Glyphs.push_back(shownLine(*shp_, glyph, glyphX, iconsLineY));
  };
  const unit::Dp firstGlyphX = leftX + kGlyphStepDp;
  glyphAt("⎘", firstGlyphX);
  glyphAt("⎘", firstGlyphX + kGlyphStepDp);
  unit::Dp rightX = (region.X + region.W) - kMarginDp;
  if (sb.ConflictIcon) {
    rightX -= kGlyphStepDp;
    glyphAt("⚠", rightX);
  }
  // The search control shows only when the bar has it.
  if (sb.Search) {
    rightX -= kGlyphStepDp;
    glyphAt("🔍", rightX);
  }
  return shown;
}

void Renderer::drawStatusBar(const toolkit::frame::FrameContext& gtx, const element::StatusBar& sb,
                             element::WindowConstraints) {
  ops::OpList& list = *gtx.Ops;
  const StatusBarShown shown = showStatusBar(gtx, sb, Boxes::Skip);
  fillBarBackground(list, shown.BarPx);
  ops::ClipToken clip = list.PushClip(shown.BarPx);
  for (const ShownPart& part : shown.LeftIcons) {
    drawPng(gtx, icon(part.Text), part.X, part.Y, kIconSizeDp, kIconSizeDp, kBarInk);
  }
  shp_->Layout(shaper::LineLayout(gtx, theme_.FontSize, shown.FilenameWidthPx),
               shown.FilenameLaidOut);
  drawLineText(gtx, *shp_, shown.Filename.X, shown.Filename.Y, kBarInk);
  if (shown.CutIcon) {
    drawPng(gtx, icon(shown.CutIcon->Text), shown.CutIcon->X, shown.CutIcon->Y, kIconSizeDp,
            kIconSizeDp, kBarInk);
  }
  for (const ShownPart& part : shown.Glyphs) {
    drawText(gtx, *shp_, part.Text, theme_.FontSize, part.X, part.Y, kBarInk);
  }
  clip.Pop();
}

}  // namespace vell::render
