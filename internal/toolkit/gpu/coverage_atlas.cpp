// Outline rasterising (FreeType's anti-aliased rasteriser, non-zero winding) and shelf
// packing into the coverage atlas.
#include "internal/toolkit/gpu/coverage_atlas.hpp"

#include <climits>
#include <cmath>
#include <stdexcept>

namespace vell::toolkit::gpu {
namespace {

constexpr int kPaddingPx = 1;  // a gap between masks, so no mask samples its neighbour
constexpr float kMaxCoordinatePx = 1 << 20;

std::size_t PointsOf(ops::Verb verb) {
  switch (verb) {
    case ops::Verb::Move:
    case ops::Verb::Line:
      return 1;
    case ops::Verb::Quad:
      return 2;
    case ops::Verb::Cubic:
      return 3;
    case ops::Verb::Close:
      return 0;
  }
  return 0;
}

FT_Pos To26Dot6(float v) { return static_cast<FT_Pos>(std::lround(v * 64.0f)); }

// An R8 texture of sizePx squared. No initial data: each mask is uploaded together with its
// padding, so every texel ever sampled was written.
GlTexture NewAtlasTexture(int sizePx) {
  GlTexture texture = MakeTexture();
  glBindTexture(GL_TEXTURE_2D, texture.Id());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, sizePx, sizePx, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  CheckGl("coverage atlas texture");
  return texture;
}

}  // namespace

CoverageAtlas::CoverageAtlas()
    : texture_(NewAtlasTexture(kInitialSizePx)), sizePx_(kInitialSizePx) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType: init failed");
  library_.reset(library);
  Clear();
}

void CoverageAtlas::Grow() {
  const int grownPx = sizePx_ * 2;
  GlTexture grown = NewAtlasTexture(grownPx);
  // Copy the rows packed so far through a read framebuffer over the old texture, leaving
  // the caller's framebuffer bindings as they were.
  GLint boundReadFramebuffer = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &boundReadFramebuffer);
  GlFramebuffer source = MakeFramebuffer();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source.Id());
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_.Id(),
                         0);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, sizePx_, nextShelfY_);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(boundReadFramebuffer));
  CheckGl("coverage atlas growth");
  texture_ = std::move(grown);
  sizePx_ = grownPx;
}

CoverageAtlas::~CoverageAtlas() = default;

void CoverageAtlas::Clear() {
  masks_.clear();
  shelves_.clear();
  nextShelfY_ = 0;
  // The first block is fully covered: solid quads sample it. Uploaded with its padding.
  int x = 0, y = 0;
  Allocate(2, 2, x, y);
  constexpr int kPaddedPx = 2 + kPaddingPx;
  unsigned char white[kPaddedPx * kPaddedPx] = {};
  for (int row = 0; row < 2; ++row) white[row * kPaddedPx] = white[row * kPaddedPx + 1] = 255;
  glBindTexture(GL_TEXTURE_2D, texture_.Id());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, kPaddedPx, kPaddedPx, GL_RED, GL_UNSIGNED_BYTE, white);
}

bool CoverageAtlas::Allocate(int width, int height, int& x, int& y) {
  const int paddedWidth = width + kPaddingPx;
  const int paddedHeight = height + kPaddingPx;
  Shelf* best = nullptr;
  for (Shelf& shelf : shelves_) {
    if (shelf.Height >= paddedHeight && shelf.NextX + paddedWidth <= sizePx_ &&
        (best == nullptr || shelf.Height < best->Height)) {
      best = &shelf;
    }
  }
  // A much taller shelf wastes space; open a new one while there is room.
  if ((best == nullptr || best->Height > paddedHeight * 2) &&
      nextShelfY_ + paddedHeight <= sizePx_) {
    shelves_.push_back(Shelf{nextShelfY_, paddedHeight, 0});
    nextShelfY_ += paddedHeight;
    best = &shelves_.back();
  }
  if (best == nullptr || best->NextX + paddedWidth > sizePx_) return false;
  x = best->NextX;
  y = best->Y;
  best->NextX += paddedWidth;
  return true;
}

CoverageAtlas::Status CoverageAtlas::Find(const ops::Outline& outline, int phaseX, int phaseY,
                                          Mask& mask) {
  const std::uint64_t key = (outline.Key() << 4) | (static_cast<std::uint64_t>(phaseX) << 2) |
                            static_cast<std::uint64_t>(phaseY);
  if (auto it = masks_.find(key); it != masks_.end()) {
    mask = it->second;
    return Status::Hit;
  }
  Status status = Rasterise(outline, static_cast<float>(phaseX) / kPhaseSteps,
                            static_cast<float>(phaseY) / kPhaseSteps, mask);
  if (status == Status::Rasterised) masks_.emplace(key, mask);
  return status;
}

CoverageAtlas::Status CoverageAtlas::Rasterise(const ops::Outline& outline, float dx, float dy,
                                               Mask& mask) {
  points_.clear();
  tags_.clear();
  contourEnds_.clear();
  std::size_t contourStart = 0;
  auto endContour = [&] {
    if (points_.size() > contourStart) {
      contourEnds_.push_back(static_cast<short>(points_.size() - 1));
    }
    contourStart = points_.size();
  };
  // FreeType's y axis points up; ours points down.
  bool representable = true;
  auto add = [&](ops::Point p, char tag) {
    const float x = p.X + dx, y = p.Y + dy;
    // FreeType's 26.6 coordinates; anything this far out could never fit the atlas anyway.
    if (!(std::fabs(x) < kMaxCoordinatePx && std::fabs(y) < kMaxCoordinatePx)) {
      representable = false;
      return;
    }
    points_.push_back(FT_Vector{To26Dot6(x), -To26Dot6(y)});
    tags_.push_back(tag);
  };
  std::span<const ops::Point> pts = outline.Points();
  std::size_t at = 0;
  for (ops::Verb verb : outline.Verbs()) {
    if (at + PointsOf(verb) > pts.size()) return Status::TooLarge;  // malformed: undrawable
    switch (verb) {
      case ops::Verb::Move:
        endContour();
        add(pts[at++], FT_CURVE_TAG_ON);
        break;
      case ops::Verb::Line:
        add(pts[at++], FT_CURVE_TAG_ON);
        break;
      case ops::Verb::Quad:
        add(pts[at++], FT_CURVE_TAG_CONIC);
        add(pts[at++], FT_CURVE_TAG_ON);
        break;
      case ops::Verb::Cubic:
        add(pts[at++], FT_CURVE_TAG_CUBIC);
        add(pts[at++], FT_CURVE_TAG_CUBIC);
        add(pts[at++], FT_CURVE_TAG_ON);
        break;
      case ops::Verb::Close:
        endContour();
        break;
    }
  }
  endContour();
  if (!representable || points_.size() > SHRT_MAX || contourEnds_.size() > SHRT_MAX) {
    return Status::TooLarge;
  }

  mask = Mask{};
  if (points_.empty()) return Status::Rasterised;
  FT_Outline ftOutline{};
  ftOutline.n_points = static_cast<short>(points_.size());
  ftOutline.n_contours = static_cast<short>(contourEnds_.size());
  ftOutline.points = points_.data();
  ftOutline.tags = tags_.data();
  ftOutline.contours = contourEnds_.data();
  ftOutline.flags = FT_OUTLINE_NONE;  // non-zero winding

  FT_BBox box;
  FT_Outline_Get_CBox(&ftOutline, &box);
  const FT_Pos left = box.xMin >> 6, right = (box.xMax + 63) >> 6;
  const FT_Pos bottom = box.yMin >> 6, top = (box.yMax + 63) >> 6;
  const FT_Pos width = right - left, height = top - bottom;
  if (width <= 0 || height <= 0) return Status::Rasterised;
  if (width > kMaxSizePx - 4 || height > kMaxSizePx - 4) return Status::TooLarge;

  int atlasX = 0, atlasY = 0;
  while (!Allocate(static_cast<int>(width), static_cast<int>(height), atlasX, atlasY)) {
    if (sizePx_ >= kMaxSizePx) return Status::Full;
    Grow();
  }
  FT_Outline_Translate(&ftOutline, -left * 64, -bottom * 64);
  // The bitmap carries the padding column and row (left zero), uploaded with the mask so the
  // texture holds no unwritten texel next to it.
  const FT_Pos paddedWidth = width + kPaddingPx, paddedHeight = height + kPaddingPx;
  bitmap_.assign(static_cast<std::size_t>(paddedWidth * paddedHeight), 0);
  FT_Bitmap target{};
  target.rows = static_cast<unsigned>(height);
  target.width = static_cast<unsigned>(width);
  target.pitch = static_cast<int>(paddedWidth);
  target.buffer = bitmap_.data();
  target.num_grays = 256;
  target.pixel_mode = FT_PIXEL_MODE_GRAY;
  if (FT_Outline_Get_Bitmap(library_.get(), &ftOutline, &target) != 0) {
    return Status::TooLarge;  // FreeType refused the outline; treat it as undrawable
  }

  glBindTexture(GL_TEXTURE_2D, texture_.Id());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, atlasX, atlasY, static_cast<GLsizei>(paddedWidth),
                  static_cast<GLsizei>(paddedHeight), GL_RED, GL_UNSIGNED_BYTE, bitmap_.data());
  mask.AtlasX = atlasX;
  mask.AtlasY = atlasY;
  mask.Width = static_cast<int>(width);
  mask.Height = static_cast<int>(height);
  mask.Left = static_cast<int>(left);
  mask.Top = static_cast<int>(-top);
  return Status::Rasterised;
}

}  // namespace vell::toolkit::gpu
