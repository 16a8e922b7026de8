// Recording of drawing operations: outlines, paths, nesting tokens, macros, and the readable
// decoding used by tests.
#include "internal/toolkit/ops/ops.hpp"

#include <atomic>
#include <cassert>
#include <cstdio>
#include <limits>

namespace vell::toolkit::ops {
namespace {

// Outline keys only have to be unique among live outlines; a process-wide counter gives
// that without hashing the geometry.
std::uint64_t NextOutlineKey() {
  // Relaxed order is enough, since the atomic increment alone makes the values distinct and no
  // other data is published through it. MaskKey() shifts keys left by four bits, so they stay
  // distinct there up to 2^60.
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::string FormatFloat(float v) {
  char buf[32];
  // %g drops trailing zeros, giving "18.5" and "12" where std::to_string would give "18.500000"
  // and "12.000000".
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

}  // namespace

Outline::Outline(std::vector<Verb> verbs, std::vector<Point> points)
    : verbs_(std::move(verbs)), points_(std::move(points)), key_(NextOutlineKey()) {
  if (points_.empty()) return;
  // Seeded from the first point, not from (0, 0), which would stretch the bounds of a shape lying
  // wholly away from the origin. An outline without points keeps both bounds at (0, 0).
  min_ = max_ = points_.front();
  for (const Point& p : points_) {
    min_.X = std::min(min_.X, p.X);
    min_.Y = std::min(min_.Y, p.Y);
    max_.X = std::max(max_.X, p.X);
    max_.Y = std::max(max_.Y, p.Y);
  }
}

Path::Path(std::vector<PathPart> parts)
    : parts_(std::make_shared<const std::vector<PathPart>>(std::move(parts))) {}

std::span<const PathPart> Path::Parts() const {
  // A default-constructed path has no vector to refer to. Otherwise the span stays valid only
  // while some copy of the path holds the shared vector.
  if (!parts_) return {};
  return *parts_;
}

PathBuilder& PathBuilder::MoveTo(Point p) {
  verbs_.push_back(Verb::Move);
  points_.push_back(p);
  return *this;
}

PathBuilder& PathBuilder::LineTo(Point p) {
  verbs_.push_back(Verb::Line);
  points_.push_back(p);
  return *this;
}

// Points are stored in the order control, then end. Readers must walk verbs and points together,
// since only the verb tells how many points belong to it.
PathBuilder& PathBuilder::QuadTo(Point control, Point to) {
  verbs_.push_back(Verb::Quad);
  points_.push_back(control);
  points_.push_back(to);
  return *this;
}

PathBuilder& PathBuilder::CubicTo(Point control1, Point control2, Point to) {
  verbs_.push_back(Verb::Cubic);
  points_.push_back(control1);
  points_.push_back(control2);
  points_.push_back(to);
  return *this;
}

PathBuilder& PathBuilder::Close() {
  verbs_.push_back(Verb::Close);
  return *this;
}

std::shared_ptr<const Outline> PathBuilder::BuildOutline() {
  auto outline = std::make_shared<const Outline>(std::move(verbs_), std::move(points_));
  // A moved-from vector has an unspecified content; clearing both makes the builder ready for
  // another shape.
  verbs_.clear();
  points_.clear();
  return outline;
}

// Empties the builder, as BuildOutline() does. With nothing recorded the path still has one part,
// so its Empty() is false.
Path PathBuilder::Build() { return Path({PathPart{BuildOutline(), Point{}}}); }

// The copy shares ownership of the list while the original call does not. Do not add it to that
// same list: the list would then own itself and stay alive until Reset().
Call Call::Retaining(std::shared_ptr<const OpList> list) const {
  assert((list_ == nullptr || list.get() == list_) &&
         "Call::Retaining must be given the list the call was recorded in");
  Call kept = *this;
  kept.retained_ = std::move(list);
  return kept;
}

void ClipToken::Pop() {
  assert(list_ != nullptr && "ClipToken popped twice");
  if (list_ == nullptr) return;
  // Depth is the clip count just after the push, so with clips 1 and 2 open only token 2 matches.
  assert(list_->clipDepth_ == depth_ && "clip popped out of order: pop the innermost first");
  static_cast<void>(depth_);  // checked only in debug builds
  list_->ops_.emplace_back(PopClip{});
  --list_->clipDepth_;
  list_ = nullptr;
}

void TransformToken::Pop() {
  assert(list_ != nullptr && "TransformToken popped twice");
  if (list_ == nullptr) return;
  // Clips and transforms are counted apart, so a clip popped while a later transform is still open
  // passes these asserts. Unbalanced() does report it.
  assert(list_->transformDepth_ == depth_ &&
         "transform popped out of order: pop the innermost first");
  static_cast<void>(depth_);
  list_->ops_.emplace_back(PopTransform{});
  --list_->transformDepth_;
  list_ = nullptr;
}

Call Recording::Stop() {
  assert(list_ != nullptr && "Recording stopped twice");
  if (list_ == nullptr) return Call();
  assert(list_->recordingDepth_ == depth_ && "macros must stop innermost first");
  assert(list_->clipDepth_ == clipDepth_ && "macro body leaves a clip unbalanced");
  assert(list_->transformDepth_ == transformDepth_ && "macro body leaves a transform unbalanced");
  static_cast<void>(depth_), static_cast<void>(clipDepth_), static_cast<void>(transformDepth_);
  auto end = static_cast<std::uint32_t>(list_->ops_.size());
  // The begin operation is found again by index because recording the body may have reallocated
  // the vector. With the begin at 3 and five operations after it, End becomes 9 and the call plays
  // [4, 9).
  std::get<MacroBegin>(list_->ops_[begin_]).End = end;
  --list_->recordingDepth_;
  Call call(list_, begin_ + 1, end);
  list_ = nullptr;
  return call;
}

// Calls, tokens and recordings refer to this list by index or depth, so those made before a reset
// must not be used after it.
void OpList::Reset() {
  ops_.clear();
  clipDepth_ = 0;
  transformDepth_ = 0;
  recordingDepth_ = 0;
}

ClipToken OpList::PushClip(Rect clip) {
  ops_.emplace_back(PushClipRect{clip});
  // Rectangle and path clips share this counter, and PopClip closes either.
  return ClipToken(this, ++clipDepth_);
}

ClipToken OpList::PushClip(const Path& clip) {
  ops_.emplace_back(PushClipPath{clip});
  return ClipToken(this, ++clipDepth_);
}

TransformToken OpList::PushOffset(Point offset) {
  ops_.emplace_back(PushTransform{offset});
  return TransformToken(this, ++transformDepth_);
}

// The ops:: prefix is needed because inside the class the plain name means this method, not the
// operation.
void OpList::SetColor(Color color) { ops_.emplace_back(ops::SetColor{color}); }

// The list shares ownership of the image until Reset(). A null image is recorded too and prints as
// "image (none)".
void OpList::SetImage(std::shared_ptr<const image::Image> img) {
  ops_.emplace_back(ops::SetImage{std::move(img)});
}

void OpList::Paint() { ops_.emplace_back(ops::Paint{}); }

Recording OpList::Record() {
  assert(ops_.size() < std::numeric_limits<std::uint32_t>::max());
  auto begin = static_cast<std::uint32_t>(ops_.size());
  // End stays 0 until Stop() fills it in, so Unbalanced() reports a macro that was never stopped.
  // The depths saved below let Stop() check that the body closed what it opened.
  ops_.emplace_back(MacroBegin{});
  return Recording(this, begin, clipDepth_, transformDepth_, ++recordingDepth_);
}

// Unless the call is a retaining one, the list it refers to must outlive its use here.
void OpList::Add(const Call& call) { ops_.emplace_back(CallOp{call}); }

std::string ToString(const Op& op) {
  // std::visit needs an overload for every alternative of Op, so a new operation does not compile
  // until it is given a text here.
  struct Printer {
    std::string operator()(const PushClipRect& o) const {
      const Rect& r = o.Clip;
      return "clip.rect (" + std::to_string(r.MinX) + "," + std::to_string(r.MinY) + ")-(" +
             std::to_string(r.MaxX) + "," + std::to_string(r.MaxY) + ")";
    }
    std::string operator()(const PushClipPath& o) const {
      return "clip.path parts=" + std::to_string(o.Clip.Parts().size());
    }
    std::string operator()(const PopClip&) const { return "clip.pop"; }
    std::string operator()(const PushTransform& o) const {
      return "transform (" + FormatFloat(o.Offset.X) + "," + FormatFloat(o.Offset.Y) + ")";
    }
    std::string operator()(const PopTransform&) const { return "transform.pop"; }
    std::string operator()(const SetColor& o) const {
      const Color& c = o.Color;
      return "color (" + std::to_string(c.R) + "," + std::to_string(c.G) + "," +
             std::to_string(c.B) + "," + std::to_string(c.A) + ")";
    }
    std::string operator()(const SetImage& o) const {
      if (!o.Image) return "image (none)";
      return "image " + std::to_string(o.Image->Width) + "x" + std::to_string(o.Image->Height);
    }
    std::string operator()(const Paint&) const { return "paint"; }
    std::string operator()(const MacroBegin&) const { return "macro.begin"; }
    std::string operator()(const CallOp& o) const {
      if (o.Call.Empty()) return "call (empty)";
      return "call [" + std::to_string(o.Call.Begin()) + "," + std::to_string(o.Call.End()) + ")";
    }
  };
  return std::visit(Printer{}, op);
}

std::vector<std::string> Inspect(const OpList& list) {
  std::vector<std::string> lines;
  std::vector<std::uint32_t> openMacroEnds;
  std::span<const Op> ops = list.Ops();
  for (std::uint32_t i = 0; i < ops.size(); ++i) {
    while (!openMacroEnds.empty() && i >= openMacroEnds.back()) openMacroEnds.pop_back();
    lines.push_back(std::string(2 * openMacroEnds.size(), ' ') + ToString(ops[i]));
    // Pushed after the line is printed, so "macro.begin" itself keeps the outer indent.
    if (const auto* macro = std::get_if<MacroBegin>(&ops[i])) openMacroEnds.push_back(macro->End);
  }
  return lines;
}

}  // namespace vell::toolkit::ops

namespace vell::toolkit::ops {
namespace {

std::string unbalancedRange(std::span<const Op> ops, std::size_t begin, std::size_t end) {
  enum class Kind { Clip, Transform };
  // One stack for both kinds, so crossed pushes and pops are found. Each macro body gets its own
  // through the recursion and cannot close something opened outside it.
  std::vector<Kind> open;
  for (std::size_t i = begin; i < end; ++i) {
    const Op& op = ops[i];
    if (const auto* macro = std::get_if<MacroBegin>(&op)) {
      // Keeps the recursion inside the enclosing range and makes sure the loop moves forward.
      if (macro->End <= i || macro->End > end) {
        return "macro at " + std::to_string(i) + " ends outside its list";
      }
      if (std::string body = unbalancedRange(ops, i + 1, macro->End); !body.empty()) return body;
      // The loop's ++i then lands on End: a macro at 2 with End 6 sets i to 5 and goes on at 6.
      i = macro->End - 1;
    } else if (std::holds_alternative<PushClipRect>(op) || std::holds_alternative<PushClipPath>(op)) {
      open.push_back(Kind::Clip);
    } else if (std::holds_alternative<PushTransform>(op)) {
      open.push_back(Kind::Transform);
    } else if (std::holds_alternative<PopClip>(op) || std::holds_alternative<PopTransform>(op)) {
      const Kind kind = std::holds_alternative<PopClip>(op) ? Kind::Clip : Kind::Transform;
      // For clip, transform, clip.pop the innermost open kind is the transform, so the answer is
      // "unmatched clip.pop at 2".
      if (open.empty() || open.back() != kind) {
        return "unmatched " + ToString(op) + " at " + std::to_string(i);
      }
      open.pop_back();
    }
  }
  if (!open.empty()) return std::to_string(open.size()) + " push(es) never popped";
  return {};
}

}  // namespace

// Calls are not followed; operations they play from another list need a check of their own.
std::string Unbalanced(std::span<const Op> ops) { return unbalancedRange(ops, 0, ops.size()); }

}  // namespace vell::toolkit::ops
