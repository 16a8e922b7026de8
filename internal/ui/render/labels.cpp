// Labels, lists and buttons: plain text through the toolkit's label widget, placed at the
// element's region.
#include <algorithm>

#include "internal/toolkit/widget/widget.hpp"
#include "internal/ui/render/px_math.hpp"
#include "internal/ui/render/render.hpp"

namespace vell::render {

namespace ops = toolkit::ops;
namespace widget = toolkit::widget;

namespace {

toolkit::text::Alignment ToAlignment(element::TextAlign align) {
  switch (align) {
    case element::TextAlign::AlignCenter:
      return toolkit::text::Alignment::Middle;
    case element::TextAlign::AlignEnd:
      return toolkit::text::Alignment::End;
    case element::TextAlign::AlignStart:
    default:
      return toolkit::text::Alignment::Start;
  }
}

}  // namespace

namespace {

// A region's origin and the room left for it: the frame's, narrowed to its size where set.
struct RegionPx {
  unit::Px X, Y, W, H;
};

RegionPx PlaceRegion(const Renderer& r, const toolkit::frame::FrameContext& gtx,
                     element::Region region) {
  const unit::Px xPx = r.toPx(region.X), yPx = r.toPx(region.Y);
  const toolkit::frame::Point& max = gtx.Constraints.Max;
  unit::Px widthPx = std::max<unit::Px>(0, SubPx(max.X, xPx));
  unit::Px heightPx = std::max<unit::Px>(0, SubPx(max.Y, yPx));
  if (region.W > 0) widthPx = std::min(widthPx, r.toPx(region.W));
  if (region.H > 0) heightPx = std::min(heightPx, r.toPx(region.H));
  return {xPx, yPx, widthPx, heightPx};
}

}  // namespace

ops::Rect Renderer::regionBoxPx(const toolkit::frame::FrameContext& gtx,
                                element::Region region) const {
  const RegionPx at = PlaceRegion(*this, gtx, region);
  return {at.X, at.Y, AddPx(at.X, at.W), AddPx(at.Y, at.H)};
}

ops::TransformToken Renderer::enterRegion(toolkit::frame::FrameContext& gtx,
                                          element::Region region) const {
  const RegionPx at = PlaceRegion(*this, gtx, region);
  gtx.Constraints.Max = {at.W, at.H};
  // The full width as the minimum, so centred and end-aligned text has the region to move in.
  gtx.Constraints.Min = {at.W, 0};
  return gtx.Ops->PushOffset({static_cast<float>(at.X), static_cast<float>(at.Y)});
}

void Renderer::drawLabel(toolkit::frame::FrameContext gtx, const element::Label& l,
                         element::WindowConstraints) {
  widget::Theme th;
  th.SetShaper(shp_);
  const float size = l.FontSize == 0 ? theme_.FontSize : l.FontSize;
  widget::LabelStyle style = widget::Label(th, size, l.Text);
  // A colour left at its zero value keeps the theme's foreground; any other, even another
  // fully transparent one, is used as it is.
  if (l.Color != element::Color{0, 0, 0, 0}) style.Color = shaper::ToOpsColor(l.Color);
  style.Font.Weight = l.Bold ? toolkit::fonts::Weight::Bold : toolkit::fonts::Weight::Normal;
  style.Alignment = ToAlignment(l.Align);
  ops::TransformToken at = enterRegion(gtx, l.Region());
  (void)style.Layout(gtx);
  at.Pop();
}

void Renderer::drawListView(toolkit::frame::FrameContext gtx, const element::ListView& lv,
                            element::WindowConstraints) {
  layoutListView(gtx, lv, nullptr);
}

ListViewShown Renderer::showListView(const toolkit::frame::FrameContext& gtx,
                                     const element::ListView& lv) {
  ListViewShown shown{regionBoxPx(gtx, lv.Region()), {}};
  // The items are measured by laying them out, which draws: here into a list of its own.
  ops::OpList scratch;
  toolkit::frame::FrameContext scratchGtx = gtx;
  scratchGtx.Ops = &scratch;
  layoutListView(scratchGtx, lv, &shown.ItemBoxesPx);
  return shown;
}

void Renderer::layoutListView(toolkit::frame::FrameContext gtx, const element::ListView& lv,
                              std::vector<ops::Rect>* itemBoxesPx) {
  if (lv.Items.empty()) return;
  widget::Theme th;
  th.SetShaper(shp_);
  const ops::Rect box = regionBoxPx(gtx, lv.Region());
  ops::TransformToken at = enterRegion(gtx, lv.Region());
  // Items stack downwards, each as tall as its text, until the region is full.
  const unit::Px heightPx = gtx.Constraints.Max.Y;
  unit::Px itemYPx = 0;
  for (const element::ListItem& item : lv.Items) {
    if (itemYPx >= heightPx) break;
    toolkit::frame::FrameContext itemGtx = gtx;
    itemGtx.Constraints.Max.Y = heightPx - itemYPx;
    ops::TransformToken row = gtx.Ops->PushOffset({0, static_cast<float>(itemYPx)});
    const widget::LabelStyle style = widget::Label(th, theme_.FontSize, item.Text);
    const unit::Px nextYPx = AddPx(itemYPx, std::max<unit::Px>(0, style.Layout(itemGtx).Size.Y));
    if (itemBoxesPx != nullptr) {
      itemBoxesPx->push_back({box.MinX, AddPx(box.MinY, itemYPx), box.MaxX,
                              std::min(box.MaxY, AddPx(box.MinY, nextYPx))});
    }
    itemYPx = nextYPx;
    row.Pop();
  }
  at.Pop();
}

void Renderer::drawButton(toolkit::frame::FrameContext gtx, const element::Button& btn,
                          element::WindowConstraints) {
  widget::Theme th;
  th.SetShaper(shp_);
  ops::TransformToken at = enterRegion(gtx, btn.Region());
  (void)widget::Label(th, theme_.FontSize, btn.Text).Layout(gtx);
  at.Pop();
}

}  // namespace vell::render
