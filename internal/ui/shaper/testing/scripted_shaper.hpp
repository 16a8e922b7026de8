// A text shaper for tests that scripts its glyphs: every byte of a laid-out text becomes one
// glyph with a chosen advance, and every layout request is recorded. Chosen bytes become
// colour glyphs, drawn by Bitmaps() instead of Shape().
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/text/text.hpp"

namespace vell::shaper::testing {

class ScriptedShaper : public toolkit::text::Shaper {
 public:
  using Glyph = toolkit::text::Glyph;
  using Fixed = toolkit::Fixed;

  ScriptedShaper() = default;

  // Glyph i of a layout advances Advances[i], or the last entry past the end.
  std::vector<Fixed> Advances{Fixed::FromInt(10)};
  std::int32_t BaselinePx = 12;  // Y of every glyph
  std::int32_t HeightPx = 14;    // line height: ascent + descent, and the box Shape() draws
  std::string ColourBytes;       // bytes laid out as colour glyphs

  // What it was asked, in order.
  std::vector<toolkit::text::LayoutParams> Params;
  std::vector<std::string> Texts;
  std::vector<std::size_t> ShapedRunSizes;

  void Layout(const toolkit::text::LayoutParams& params, std::string_view text) override {
    Params.push_back(params);
    Texts.emplace_back(text);
    glyphs_.clear();
    next_ = 0;
    Fixed x;
    for (std::size_t i = 0; i < text.size(); ++i) {
      Glyph g;
      g.ID = static_cast<unsigned char>(text[i]);
      g.X = x;
      g.Y = BaselinePx;
      g.Ascent = Fixed::FromInt(BaselinePx);
      g.Descent = Fixed::FromInt(HeightPx - BaselinePx);
      g.Advance = i < Advances.size() ? Advances[i] : Advances.back();
      g.Cluster = static_cast<std::uint32_t>(i);
      g.Runes = 1;
      if (ColourBytes.find(text[i]) != std::string::npos) g.Flags |= toolkit::text::FlagColor;
      x += g.Advance;
      glyphs_.push_back(g);
    }
    if (!glyphs_.empty()) glyphs_.back().Flags |= toolkit::text::FlagLineBreak;
  }

  bool NextGlyph(Glyph& out) override {
    if (next_ >= glyphs_.size()) return false;
    out = glyphs_[next_++];
    return true;
  }

  // One box per glyph but the colour ones, its advance wide and the line's height, relative
  // to the first glyph.
  toolkit::ops::Path Shape(std::span<const Glyph> run) override {
    ShapedRunSizes.push_back(run.size());
    if (run.empty()) return {};
    toolkit::ops::PathBuilder path;
    const float firstX = run.front().X.ToFloat();
    for (const Glyph& g : run) {
      if (g.Flags & toolkit::text::FlagColor) continue;
      const float left = g.X.ToFloat() - firstX, right = left + g.Advance.ToFloat();
      const float top = -static_cast<float>(BaselinePx);
      const float bottom = static_cast<float>(HeightPx - BaselinePx);
      path.MoveTo({left, top}).LineTo({right, top}).LineTo({right, bottom}).LineTo({left, bottom});
      path.Close();
    }
    return path.Build();
  }

  // A call that paints each colour glyph of the run at its X relative to the first glyph;
  // the empty call when the run has none.
  toolkit::ops::Call Bitmaps(std::span<const Glyph> run) override {
    std::optional<toolkit::ops::Recording> recording;
    for (const Glyph& g : run) {
      if (!(g.Flags & toolkit::text::FlagColor)) continue;
      if (!recording) recording.emplace(bitmaps_.Record());
      toolkit::ops::TransformToken at = bitmaps_.PushOffset({(g.X - run.front().X).ToFloat(), 0});
      bitmaps_.Paint();
      at.Pop();
    }
    return recording ? recording->Stop() : toolkit::ops::Call();
  }
  // The list the bitmap calls refer to.
  const toolkit::ops::OpList& BitmapOps() const { return bitmaps_; }

  std::string LastText() const { return Texts.empty() ? std::string() : Texts.back(); }

 private:
  std::vector<Glyph> glyphs_;
  std::size_t next_ = 0;
  toolkit::ops::OpList bitmaps_;
};

}  // namespace vell::shaper::testing
