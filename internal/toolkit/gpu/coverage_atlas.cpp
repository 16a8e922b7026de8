// Shelf packing of rasterised coverage masks into the atlas texture.
#include "internal/toolkit/gpu/coverage_atlas.hpp"

namespace vell::toolkit::gpu {
namespace {

constexpr int kPaddingPx = 1;  // a gap between masks, so no mask samples its neighbour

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
  const std::uint64_t key = paint::MaskKey(outline, phaseX, phaseY);
  if (auto it = masks_.find(key); it != masks_.end()) {
    mask = it->second;
    return Status::Hit;
  }
  Status status = Rasterise(outline, phaseX, phaseY, mask);
  if (status == Status::Rasterised) masks_.emplace(key, mask);
  return status;
}

CoverageAtlas::Status CoverageAtlas::Rasterise(const ops::Outline& outline, int phaseX, int phaseY,
                                               Mask& mask) {
  mask = Mask{};
  paint::MaskBox box;
  if (!rasteriser_.Prepare(outline, phaseX, phaseY, box)) return Status::TooLarge;
  if (box.Width == 0) return Status::Rasterised;

  int atlasX = 0, atlasY = 0;
  while (!Allocate(box.Width, box.Height, atlasX, atlasY)) {
    if (sizePx_ >= kMaxSizePx) return Status::Full;
    Grow();
  }
  // The bitmap carries the padding column and row (left zero), uploaded with the mask so the
  // texture holds no unwritten texel next to it.
  const int paddedWidth = box.Width + kPaddingPx, paddedHeight = box.Height + kPaddingPx;
  bitmap_.assign(static_cast<std::size_t>(paddedWidth) * static_cast<std::size_t>(paddedHeight), 0);
  if (!rasteriser_.Draw(bitmap_.data(), paddedWidth)) {
    return Status::TooLarge;  // FreeType refused the outline; treat it as undrawable
  }

  glBindTexture(GL_TEXTURE_2D, texture_.Id());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, atlasX, atlasY, paddedWidth, paddedHeight, GL_RED,
                  GL_UNSIGNED_BYTE, bitmap_.data());
  mask.AtlasX = atlasX;
  mask.AtlasY = atlasY;
  mask.Width = box.Width;
  mask.Height = box.Height;
  mask.Left = box.Left;
  mask.Top = box.Top;
  return Status::Rasterised;
}

}  // namespace vell::toolkit::gpu
