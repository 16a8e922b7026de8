// The renderer core: construction and icons, units, image drawing and element dispatch.
#include <algorithm>
#include <cassert>
#include <type_traits>

#include "internal/toolkit/image/image.hpp"
#include "internal/ui/render/px_math.hpp"
#include "internal/ui/render/render.hpp"
#include "internal/ui/render/scale_image.hpp"
#include "vell_icons.hpp"

namespace vell::render {

namespace ops = toolkit::ops;

namespace {

// Icons are scaled on the CPU; past this many pixels a side the image is not drawn (no
// element asks for a slot anywhere near it).
constexpr int kMaxScaledImagePx = 4096;

// Each name is both the file's stem, as in "icons/copy.png", and the key icon() finds it by; a
// file stored under another name is not read by loadIcons.
constexpr const char* kIconNames[] = {"copy", "cut", "paste"};

}  // namespace

std::unique_ptr<Renderer> New(Theme th, toolkit::text::Shaper* shp) {
  return New(th, shp, icons::IconFS());
}

std::unique_ptr<Renderer> New(Theme th, toolkit::text::Shaper* shp,
                              const toolkit::embed::Files& iconFS) {
  // The renderer keeps this plain pointer without owning it, so the shaper must outlive the
  // renderer.
  assert(shp != nullptr && "New needs the shaper the renderer draws its texts with");
  std::unique_ptr<Renderer> r(new Renderer(th, shp));
  r->loadIcons(iconFS);
  return r;
}

// A file that cannot be read or decoded skips just that icon; icon() then returns null for it,
// which drawPng accepts and draws nothing for.
void Renderer::loadIcons(const toolkit::embed::Files& iconFS) {
  for (const char* name : kIconNames) {
    auto data = iconFS.Read(std::string("icons/") + name + ".png");
    if (!data.Ok()) continue;
    auto img = toolkit::image::DecodePng(data.Value());
    if (!img.Ok()) continue;
    icons_.emplace(name, std::make_shared<const toolkit::image::Image>(std::move(img).Value()));
  }
}

void Renderer::SetScale(float scale) { scale_ = scale; }

unit::Px Renderer::toPx(unit::Dp dp) const { return unit::ToPx(dp, scale_); }

unit::Dp Renderer::toDp(unit::Px px) const { return unit::ToDp(px, scale_); }

ImagePtr Renderer::icon(std::string_view name) const {
  auto it = icons_.find(name);
  return it == icons_.end() ? nullptr : it->second;
}

// Looks through scaled_ for the same source and size and scales on a miss. An image already at the
// asked size is returned as it is and takes no slot. The image must not be null and both sizes
// must be positive, which drawPng checks before calling.
ImagePtr Renderer::scaledImage(const ImagePtr& img, int widthPx, int heightPx) {
  if (img->Width == widthPx && img->Height == heightPx) return img;
  for (const ScaledImage& entry : scaled_) {
    // Sources are compared by pointer. The entry's own reference keeps its source alive, so that
    // address cannot come to mean another image.
    if (entry.source == img && entry.widthPx == widthPx && entry.heightPx == heightPx) {
      return entry.scaled;
    }
  }
  ScaledImage entry{
      img, widthPx, heightPx,
      std::make_shared<const toolkit::image::Image>(ScaleImage(*img, widthPx, heightPx))};
  // Slots fill up to eight, then are overwritten in turn: the ninth entry goes to slot 0, the
  // tenth to slot 1. A hit does not renew an entry's turn.
  if (scaled_.size() < kScaledImages) {
    scaled_.push_back(entry);
  } else {
    scaled_[nextScaled_] = entry;
    nextScaled_ = (nextScaled_ + 1) % kScaledImages;
  }
  return entry.scaled;
}

ops::Rect Renderer::imageBoxPx(unit::Dp x, unit::Dp y, unit::Dp width, unit::Dp height) const {
  const unit::Px xPx = toPx(x), yPx = toPx(y), wPx = toPx(width), hPx = toPx(height);
  const unit::Px x2Px = AddPx(xPx, wPx), y2Px = AddPx(yPx, hPx);
  // A negative size extends left or up: x at 20 px with a width of -5 px gives x2 = 15, ordered
  // here to 15..20.
  return {std::min(xPx, x2Px), std::min(yPx, y2Px), std::max(xPx, x2Px), std::max(yPx, y2Px)};
}

void Renderer::drawPng(const toolkit::frame::FrameContext& gtx, const ImagePtr& img, unit::Dp x,
                       unit::Dp y, unit::Dp width, unit::Dp height, element::Color col) {
  if (!img) return;
  ops::OpList& list = *gtx.Ops;
  const ops::Rect dst = imageBoxPx(x, y, width, height);
  if (col.A < 255) {
    ops::ClipToken backing = list.PushClip(dst);
    list.SetColor(shaper::ToOpsColor(col));
    list.Paint();
    backing.Pop();
  }
  // The image fills dst: a negative width or height places it from dst's minimum corner.
  const unit::Px slotWPx = SubPx(dst.MaxX, dst.MinX), slotHPx = SubPx(dst.MaxY, dst.MinY);
  // SubPx saturates, so an absurd size arrives here as a huge value and is dropped, though its
  // backing is already painted. Passing this check also makes the casts to int below exact.
  if (slotWPx <= 0 || slotHPx <= 0 || slotWPx > kMaxScaledImagePx || slotHPx > kMaxScaledImagePx) {
    return;
  }
  ImagePtr fitted = scaledImage(img, static_cast<int>(slotWPx), static_cast<int>(slotHPx));
  ops::TransformToken at =
      list.PushOffset({static_cast<float>(dst.MinX), static_cast<float>(dst.MinY)});
  list.SetImage(std::move(fitted));
  list.Paint();
  at.Pop();
}

// Elements are drawn in list order, so a later one is painted over an earlier one where they
// overlap. A null list draws nothing.
void Renderer::Draw(toolkit::frame::FrameContext gtx, const element::List& elems) {
  const element::WindowConstraints constraints{{gtx.Constraints.Min.X, gtx.Constraints.Min.Y},
                                               {gtx.Constraints.Max.X, gtx.Constraints.Max.Y}};
  if (!elems) return;
  for (const element::Element& e : *elems) {
    if (!e.Visible()) continue;
    // The branch is picked at compile time from the record's type. A type without a branch still
    // compiles and draws nothing, so a new element needs one added here.
    std::visit(
        [&](const auto& record) {
          using Record = std::decay_t<decltype(record)>;
          if constexpr (std::is_same_v<Record, element::Label>) {
            // Labels, lists and buttons take gtx by value, so constraints narrowed for one region
            // do not reach the next element.
            drawLabel(gtx, record, constraints);
          } else if constexpr (std::is_same_v<Record, element::ListView>) {
            drawListView(gtx, record, constraints);
          } else if constexpr (std::is_same_v<Record, element::StatusBar>) {
            drawStatusBar(gtx, record, constraints);
          } else if constexpr (std::is_same_v<Record, element::BottomBar>) {
            drawBottomBar(gtx, record, constraints);
          } else if constexpr (std::is_same_v<Record, element::Button>) {
            drawButton(gtx, record, constraints);
          }
        },
        e.Record());
  }
}

shaper::ShapedText Renderer::ShapeText(const toolkit::frame::FrameContext& gtx,
                                       std::string_view str, float size) {
  return shaper::ShapeText(gtx, *shp_, str, size);
}

void Renderer::DrawShapedText(const toolkit::frame::FrameContext& gtx, const shaper::ShapedText& st,
                              unit::Dp x, unit::Dp y, element::Color col) {
  // The scale passed is the one in force now, even if SetScale was called after the text was
  // shaped.
  shaper::DrawShapedText(gtx, scale_, st, x, y, col);
}

}  // namespace vell::render
