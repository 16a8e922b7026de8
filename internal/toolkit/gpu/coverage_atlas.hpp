// Anti-aliased coverage masks of outlines, rasterised by the painters' shared rasteriser into
// one 8-bit atlas texture and cached by (outline key, sub-pixel phase).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "internal/toolkit/gpu/gl_objects.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/paint/coverage.hpp"

namespace vell::toolkit::gpu {

// Where a mask sits in the atlas, and where its top-left pixel lands relative to the whole
// pixel that the outline's origin falls in.
struct Mask {
  int AtlasX = 0, AtlasY = 0;
  int Width = 0, Height = 0;  // 0 for an outline that covers nothing
  int Left = 0, Top = 0;
};

class CoverageAtlas {
 public:
  // The atlas starts small and doubles when it fills, up to kMaxSizePx: llvmpipe keeps a
  // texture's whole storage resident, and a screen of text needs far less than the maximum.
  static constexpr int kInitialSizePx = 512;
  static constexpr int kMaxSizePx = 2048;
  // Sub-pixel positions are quantised to 1/kPhaseSteps of a pixel on each axis.
  static constexpr int kPhaseSteps = paint::kPhaseSteps;
  // The largest mask, its padding and the reserved block fit an atlas at its largest.
  static_assert(paint::kMaxMaskSidePx + 4 <= kMaxSizePx);

  enum class Status { Hit, Rasterised, Full, TooLarge };

  // Needs the painter's GL context to be current.
  CoverageAtlas();
  ~CoverageAtlas();
  CoverageAtlas(const CoverageAtlas&) = delete;
  CoverageAtlas& operator=(const CoverageAtlas&) = delete;

  // Finds or rasterises the mask of `outline` shifted right and down by phaseX and phaseY
  // steps. Full: no room is left; draw what uses the atlas, Clear() it and ask again.
  // TooLarge: the mask can never fit in the atlas.
  Status Find(const ops::Outline& outline, int phaseX, int phaseY, Mask& mask);

  // Drops every mask. Eviction is by generation: when the atlas fills at its largest size,
  // it starts over and the masks still in use are rasterised again, which a steady frame
  // never triggers.
  void Clear();

  GLuint Texture() const { return texture_.Id(); }
  // The texture's current width and height; mask positions stay valid when it grows.
  int SizePx() const { return sizePx_; }
  // A texel corner inside the reserved all-covered block, for solid quads, in texels.
  static constexpr float kWhiteTexel = 1.0f;

 private:
  struct Shelf {
    int Y = 0, Height = 0, NextX = 0;
  };

  bool Allocate(int width, int height, int& x, int& y);
  // Doubles the texture, keeping every mask where it is.
  void Grow();
  Status Rasterise(const ops::Outline& outline, int phaseX, int phaseY, Mask& mask);

  paint::Rasteriser rasteriser_;
  GlTexture texture_;
  int sizePx_ = 0;
  std::unordered_map<std::uint64_t, Mask> masks_;
  std::vector<Shelf> shelves_;
  int nextShelfY_ = 0;
  // Scratch buffer reused across rasterisations.
  std::vector<std::uint8_t> bitmap_;
};

}  // namespace vell::toolkit::gpu
