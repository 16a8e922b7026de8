// The drawing operation list: a flat, reusable vector of small plain-data operations that
// drawing code records and the GPU painter plays. Clip and transform pushes hand back a
// token whose Pop() closes them; pops must nest, and a macro body must be balanced.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "internal/toolkit/image/image.hpp"

namespace vell::toolkit::ops {

struct Point {
  float X = 0;
  float Y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// An integer pixel rectangle, Min inclusive, Max exclusive.
struct Rect {
  std::int64_t MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Non-premultiplied RGBA, 8 bits a channel.
struct Color {
  std::uint8_t R = 0, G = 0, B = 0, A = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

enum class Verb : std::uint8_t { Move, Line, Quad, Cubic, Close };

// One filled shape in float pixels, y down: contours of move/line/quad/cubic segments
// (Move takes 1 point, Line 1, Quad 2, Cubic 3, Close 0), filled with non-zero winding.
// Immutable once built and shared by reference; Key() identifies it for the GPU's
// coverage cache for as long as it lives.
class Outline {
 public:
  Outline(std::vector<Verb> verbs, std::vector<Point> points);
  Outline(const Outline&) = delete;
  Outline& operator=(const Outline&) = delete;

  std::span<const Verb> Verbs() const { return verbs_; }
  std::span<const Point> Points() const { return points_; }
  std::uint64_t Key() const { return key_; }
  // Control-point bounds (a superset of the filled area).
  Point BoundsMin() const { return min_; }
  Point BoundsMax() const { return max_; }

 private:
  std::vector<Verb> verbs_;
  std::vector<Point> points_;
  std::uint64_t key_;
  Point min_, max_;
};

// A shape placed at an offset from the path's origin. Glyph paths hold one part a glyph,
// so the painter can cache coverage per glyph and sub-pixel phase.
struct PathPart {
  std::shared_ptr<const Outline> Shape;
  Point Offset;
};

// A clip outline: the union of its parts. Cheap to copy (shared, immutable).
class Path {
 public:
  Path() = default;  // the empty path: clips everything away
  explicit Path(std::vector<PathPart> parts);

  std::span<const PathPart> Parts() const;
  bool Empty() const { return !parts_ || parts_->empty(); }

 private:
  std::shared_ptr<const std::vector<PathPart>> parts_;
};
using PathSpec = Path;

// Builds a one-part Path at offset (0, 0).
class PathBuilder {
 public:
  PathBuilder& MoveTo(Point p);
  PathBuilder& LineTo(Point p);
  PathBuilder& QuadTo(Point control, Point to);
  PathBuilder& CubicTo(Point control1, Point control2, Point to);
  PathBuilder& Close();
  std::shared_ptr<const Outline> BuildOutline();
  Path Build();

 private:
  std::vector<Verb> verbs_;
  std::vector<Point> points_;
};

class OpList;

// A recorded macro: plays the operations [Begin, End) of a list. The empty call plays
// nothing. A call may refer to another list; Retaining() makes it keep that list alive.
class Call {
 public:
  Call() = default;
  Call(const OpList* list, std::uint32_t begin, std::uint32_t end)
      : list_(list), begin_(begin), end_(end) {}

  bool Empty() const { return list_ == nullptr || begin_ == end_; }
  const OpList* List() const { return list_; }
  std::uint32_t Begin() const { return begin_; }
  std::uint32_t End() const { return end_; }
  Call Retaining(std::shared_ptr<const OpList> list) const;

 private:
  const OpList* list_ = nullptr;
  std::shared_ptr<const OpList> retained_;
  std::uint32_t begin_ = 0, end_ = 0;
};

// The operations. Pushes and pops of clips (rectangle or outline) share one stack.
struct PushClipRect {
  Rect Clip;
};
struct PushClipPath {
  Path Clip;
};
struct PopClip {};
struct PushTransform {
  Point Offset;  // a translation in pixels
};
struct PopTransform {};
struct SetColor {
  ops::Color Color;
};
struct SetImage {
  std::shared_ptr<const image::Image> Image;
};
// Fills the current clip with the current paint source; an image source fills only its own
// rectangle at the current origin, one image pixel per device pixel.
struct Paint {};
// Marks a macro body: ops (index, End) are recorded, not played, until a CallOp plays them.
struct MacroBegin {
  std::uint32_t End = 0;
};
struct CallOp {
  ops::Call Call;
};

using Op = std::variant<PushClipRect, PushClipPath, PopClip, PushTransform, PopTransform, SetColor,
                        SetImage, Paint, MacroBegin, CallOp>;

class [[nodiscard]] ClipToken {
 public:
  void Pop();

 private:
  friend class OpList;
  ClipToken(OpList* list, int depth) : list_(list), depth_(depth) {}
  OpList* list_;
  int depth_;
};

class [[nodiscard]] TransformToken {
 public:
  void Pop();

 private:
  friend class OpList;
  TransformToken(OpList* list, int depth) : list_(list), depth_(depth) {}
  OpList* list_;
  int depth_;
};

class [[nodiscard]] Recording {
 public:
  Call Stop();

 private:
  friend class OpList;
  Recording(OpList* list, std::uint32_t begin, int clipDepth, int transformDepth, int depth)
      : list_(list),
        begin_(begin),
        clipDepth_(clipDepth),
        transformDepth_(transformDepth),
        depth_(depth) {}
  OpList* list_;
  std::uint32_t begin_;
  int clipDepth_, transformDepth_;
  int depth_;  // nesting level of this recording, to check that macros stop innermost first
};

class OpList {
 public:
  OpList() = default;
  OpList(const OpList&) = delete;
  OpList& operator=(const OpList&) = delete;

  // Empties the list for the next frame, keeping its capacity.
  void Reset();

  ClipToken PushClip(Rect clip);
  ClipToken PushClip(const Path& clip);
  TransformToken PushOffset(Point offset);
  void SetColor(Color color);
  void SetImage(std::shared_ptr<const image::Image> img);
  void Paint();
  Recording Record();
  void Add(const Call& call);

  std::span<const Op> Ops() const { return ops_; }

 private:
  friend class ClipToken;
  friend class TransformToken;
  friend class Recording;
  std::vector<Op> ops_;
  int clipDepth_ = 0;
  int transformDepth_ = 0;
  int recordingDepth_ = 0;
};

// One readable line per operation, macro bodies indented, for tests and debugging:
//   "clip.rect (10,10)-(380,90)", "color (230,230,230,255)", "paint", "clip.pop",
//   "macro.begin", "transform (18.5,12)", "clip.path parts=3", "call [4,9)", ...
std::vector<std::string> Inspect(const OpList& list);

// Why `ops` is not balanced, or empty when it is: every push popped by a pop of its own kind,
// innermost first, inside every macro body. For tests and fuzzers of drawing code.
std::string Unbalanced(std::span<const Op> ops);
std::string ToString(const Op& op);

}  // namespace vell::toolkit::ops
