// The operation walk: macros are skipped until called, calls recurse up to a depth, and clip
// rectangles stay on whole pixels under a translation.
#include "internal/toolkit/paint/player.hpp"

#include <algorithm>
#include <cassert>
#include <span>
#include <type_traits>
#include <variant>

namespace vell::toolkit::paint {

// Walks an operation list and turns each paint into at most one Fill for the sink. The public Play
// sets up the base transform, the frame as first clip and an opaque black source, then runs the
// private Play over the whole list. That one handles macros and calls itself and sends the other
// ops through a visitor that updates the stacks and the source. PaintSource combines their current
// state into a Fill, whose pointers lead into the op list, so the list must stay unchanged during
// the play.
void Player::Play(const ops::OpList& list, int widthPx, int heightPx, FillSink& sink) {
  sink_ = &sink;
  // The bottom entry of each stack is never popped, so back() is valid throughout the walk.
  transforms_.assign(1, ops::Point{});
  clips_.assign(1, Clip{IntRect{0, 0, widthPx, heightPx}, nullptr, ops::Point{}});
  source_ = Source{};
  Play(list, 0, static_cast<std::uint32_t>(list.Ops().size()), 0);
  assert(transforms_.size() == 1 && clips_.size() == 1 && "op list left a push unpopped");
  sink_ = nullptr;
}

void Player::Play(const ops::OpList& list, std::uint32_t begin, std::uint32_t end, int depth) {
  assert(depth < kMaxCallDepth && "calls nest too deeply (a macro calling itself?)");
  std::span<const ops::Op> ops = list.Ops();
  assert(end <= ops.size() && "call range outside its list");
  if (depth >= kMaxCallDepth) return;
  // With assertions compiled out, an oversized range is cut to the list instead of reading past
  // it.
  end = std::min(end, static_cast<std::uint32_t>(ops.size()));
  for (std::uint32_t i = begin; i < end; ++i) {
    const ops::Op& op = ops[i];
    if (const auto* macro = std::get_if<ops::MacroBegin>(&op)) {
      if (macro->End <= i) break;  // a recording never stopped: its body runs to the end
      // The loop's own increment does the last step: a marker at 3 with End 10 sets i to 9, and
      // the walk resumes at 10.
      i = macro->End - 1;          // the body plays only through a call
      continue;
    }
    if (const auto* call = std::get_if<ops::CallOp>(&op)) {
      if (!call->Call.Empty()) {
        // The body runs on the caller's stacks and source, so it is drawn under the current
        // transform and clip, and a colour or image it sets stays in force after the call.
        Play(*call->Call.List(), call->Call.Begin(), call->Call.End(), depth + 1);
      }
      continue;
    }
    std::visit(
        [this](const auto& o) {
          using T = std::decay_t<decltype(o)>;
          const ops::Point origin = transforms_.back();
          if constexpr (std::is_same_v<T, ops::PushClipRect>) {
            // Rectangles stay on whole pixels: the translation is rounded to the nearest one.
            const auto dx = RoundToPixel(origin.X), dy = RoundToPixel(origin.Y);
            // Copies the top clip, so an outline pushed earlier still applies inside the new
            // rectangle.
            Clip clip = clips_.back();
            clip.Rect = clip.Rect.Intersect({ShiftPx(o.Clip.MinX, dx), ShiftPx(o.Clip.MinY, dy),
                                             ShiftPx(o.Clip.MaxX, dx), ShiftPx(o.Clip.MaxY, dy)});
            clips_.push_back(clip);
          } else if constexpr (std::is_same_v<T, ops::PushClipPath>) {
            Clip clip = clips_.back();
            clip.Path = &o.Clip;
            // The origin is stored at push time because transforms may change before the paint. It
            // keeps its fraction, unlike the rectangles, so the outline can be placed at a
            // sub-pixel phase.
            clip.PathOrigin = origin;
            // An empty path has no area, and the empty rectangle makes PaintSource drop what is
            // painted under it.
            if (o.Clip.Empty()) clip.Rect = IntRect{};
            clips_.push_back(clip);
          } else if constexpr (std::is_same_v<T, ops::PopClip>) {
            assert(clips_.size() > 1 && "clip popped with none pushed");
            if (clips_.size() > 1) clips_.pop_back();
          } else if constexpr (std::is_same_v<T, ops::PushTransform>) {
            // Offsets add up unrounded, so two nested shifts of 0.5 move a rectangle by exactly 1.
            transforms_.push_back({origin.X + o.Offset.X, origin.Y + o.Offset.Y});
          } else if constexpr (std::is_same_v<T, ops::PopTransform>) {
            assert(transforms_.size() > 1 && "transform popped with none pushed");
            if (transforms_.size() > 1) transforms_.pop_back();
          } else if constexpr (std::is_same_v<T, ops::SetColor>) {
            // Replacing the whole source also drops an earlier image, which would otherwise take
            // precedence over the colour.
            source_ = Source{o.Color};
          } else if constexpr (std::is_same_v<T, ops::SetImage>) {
            source_ = Source{};
            if (o.Image) {
              source_.Image = &o.Image;
            } else {
              source_.Color = ops::Color{};  // no image: paint nothing
            }
          } else if constexpr (std::is_same_v<T, ops::Paint>) {
            PaintSource();
          }
        },
        op);
  }
}

void Player::PaintSource() {
  const Clip& clip = clips_.back();
  if (clip.Rect.Empty()) return;

  Fill fill;
  fill.Area = clip.Rect;
  fill.Outline = clip.Path;
  fill.OutlineOrigin = clip.PathOrigin;
  fill.Color = source_.Color;
  if (source_.Image != nullptr) {
    const image::Image& img = **source_.Image;
    const ops::Point origin = transforms_.back();
    const auto x = RoundToPixel(origin.X), y = RoundToPixel(origin.Y);
    fill.Image = source_.Image;
    // Kept uncut next to the clipped Area, so the sink can tell which image pixel belongs to each
    // device pixel.
    fill.ImageArea = IntRect{x, y, x + img.Width, y + img.Height};
    fill.Area = fill.Area.Intersect(fill.ImageArea);
    // Covers an image wholly outside the clip as well as one without pixels.
    if (fill.Area.Empty()) return;
  } else if (source_.Color.A == 0) {
    return;
  }
  sink_->Fill(fill);
}

}  // namespace vell::toolkit::paint
