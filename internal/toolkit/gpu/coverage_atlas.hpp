// Anti-aliased coverage masks of outlines, rasterised with FreeType into one 8-bit atlas
// texture and cached by (outline key, sub-pixel phase).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "internal/toolkit/gpu/gl_objects.hpp"
#include "internal/toolkit/ops/ops.hpp"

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
  static constexpr int kPhaseSteps = 4;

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
  struct LibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
  };
  struct Shelf {
    int Y = 0, Height = 0, NextX = 0;
  };

  bool Allocate(int width, int height, int& x, int& y);
  // Doubles the texture, keeping every mask where it is.
  void Grow();
  Status Rasterise(const ops::Outline& outline, float dx, float dy, Mask& mask);

  std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library_;
  GlTexture texture_;
  int sizePx_ = 0;
  std::unordered_map<std::uint64_t, Mask> masks_;
  std::vector<Shelf> shelves_;
  int nextShelfY_ = 0;
  // Scratch buffers reused across rasterisations.
  std::vector<FT_Vector> points_;
  std::vector<char> tags_;
  std::vector<short> contourEnds_;
  std::vector<unsigned char> bitmap_;
};

}  // namespace vell::toolkit::gpu
