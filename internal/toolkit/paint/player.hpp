// Plays an operation list into fills: keeps the transform stack, the clip stack and the paint
// source, and hands each paint that can change a pixel to the painter as one Fill. Both
// painters play lists through it, so clips, translations, macros and calls mean the same to
// each.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "internal/toolkit/image/image.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/paint/geometry.hpp"

namespace vell::toolkit::paint {

// What one paint fills. The pointers point into the ops being played, which outlive the play.
struct Fill {
  // Never empty: the clip rectangle, cut to the image's own rectangle for an image source.
  IntRect Area;
  // The innermost clip outline and the origin it was pushed at, or null: its parts cut Area
  // further.
  const ops::Path* Outline = nullptr;
  ops::Point OutlineOrigin;
  // The source: the image when set, lying at ImageArea one image pixel per device pixel; else
  // Color, not premultiplied and never wholly transparent.
  const std::shared_ptr<const image::Image>* Image = nullptr;
  IntRect ImageArea;
  ops::Color Color;
};

class FillSink {
 public:
  virtual void Fill(const paint::Fill& fill) = 0;

 protected:
  ~FillSink() = default;
};

class Player {
 public:
  // A call inside a call inside ... this deep plays nothing (a macro calling itself).
  static constexpr int kMaxCallDepth = 64;

  // Plays `list` over a frame of widthPx × heightPx pixels (the first clip), from the origin,
  // with opaque black as the source. Pushes must be popped: an unbalanced list asserts in
  // debug builds, and plays as if its extra pops were not there.
  void Play(const ops::OpList& list, int widthPx, int heightPx, FillSink& sink);

 private:
  // A clip: the intersection of every rectangle pushed so far, and the innermost outline.
  // An outline pushed inside another replaces it rather than intersecting it: text and
  // icons never nest outlines, and exact nesting would need a mask per pair.
  struct Clip {
    IntRect Rect;
    const ops::Path* Path = nullptr;
    ops::Point PathOrigin;
  };
  struct Source {
    ops::Color Color{0, 0, 0, 255};
    const std::shared_ptr<const image::Image>* Image = nullptr;  // set: the image is the source
  };

  void Play(const ops::OpList& list, std::uint32_t begin, std::uint32_t end, int depth);
  void PaintSource();

  FillSink* sink_ = nullptr;
  std::vector<ops::Point> transforms_;
  std::vector<Clip> clips_;
  Source source_;
};

}  // namespace vell::toolkit::paint
