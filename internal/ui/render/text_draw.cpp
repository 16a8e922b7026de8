// The renderer's text primitives: one line laid out on the shaper and drawn as its glyphs'
// filled outline plus a call for its colour glyphs.
#include <algorithm>
#include <array>
#include <cassert>
#include <optional>

#include "internal/ui/render/px_math.hpp"
#include "internal/ui/render/render.hpp"
#include "internal/ui/render/shorten.hpp"

namespace vell::render {

namespace ops = toolkit::ops;
namespace text = toolkit::text;
using shaper::AddAdvance;

std::vector<MeasuredGlyph> measureGlyphs(text::Shaper& shp) {
  // The glyphs come in visual order; widths add up in logical order (by cluster), so that
  // the first i glyphs are a prefix of the text even where a run goes right to left.
  struct Advance {
    std::uint32_t cluster;
    toolkit::Fixed advance;
    bool insideGrapheme;
  };
  std::vector<Advance> advances;
  text::Glyph g;
  while (shp.NextGlyph(g)) {
    advances.push_back({g.Cluster, g.Advance, (g.Flags & text::FlagInsideGrapheme) != 0});
  }
  std::stable_sort(advances.begin(), advances.end(),
                   [](const Advance& a, const Advance& b) { return a.cluster < b.cluster; });
  std::vector<MeasuredGlyph> glyphs;
  glyphs.reserve(advances.size());
  toolkit::Fixed cumWidth;
  for (const Advance& a : advances) {
    cumWidth = shaper::AddAdvance(cumWidth, a.advance);
    glyphs.push_back({cumWidth.Floor(), a.cluster, a.insideGrapheme});
  }
  return glyphs;
}

std::size_t Utf8Advance(std::string_view str, std::size_t start, std::size_t codePoints) {
  std::size_t end = std::min(start, str.size());
  for (; codePoints > 0 && end < str.size(); --codePoints) {
    ++end;
    while (end < str.size() && (static_cast<unsigned char>(str[end]) & 0xC0) == 0x80) ++end;
  }
  return end;
}

std::optional<std::string> shortenToFit(std::string_view fullStr,
                                        const std::vector<MeasuredGlyph>& glyphs,
                                        unit::Px spaceForTextPx) {
  for (std::size_t i = glyphs.size(); i-- > 0;) {
    if (glyphs[i].cumWidthPx > spaceForTextPx) continue;
    // The glyph that was measured is left out: the prefix ends where its cluster starts, or
    // where the grapheme that cluster belongs to starts (glyphs are in logical order).
    std::size_t first = i;
    while (first > 0 && glyphs[first].insideGrapheme) --first;
    std::size_t cut = glyphs[first].insideGrapheme
                          ? 0
                          : std::min<std::size_t>(glyphs[first].cluster, fullStr.size());
    while (cut > 0 && cut < fullStr.size() &&
           (static_cast<unsigned char>(fullStr[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    return std::string(fullStr.substr(0, cut)) + "...";
  }
  return std::nullopt;
}

void Renderer::drawText(const toolkit::frame::FrameContext& gtx, text::Shaper& shp,
                        std::string_view str, float size, unit::Dp x, unit::Dp y,
                        element::Color col) {
  shp.Layout(shaper::LineLayout(gtx, size, shaper::kMaxLineWidthPx), str);
  drawLineText(gtx, shp, x, y, col);
}

std::string Renderer::fitText(const toolkit::frame::FrameContext& gtx, text::Shaper& shp,
                              std::string_view str, float size, unit::Px availableWidth,
                              unit::Px spaceForText) {
  shp.Layout(shaper::LineLayout(gtx, size, availableWidth), str);
  const std::vector<MeasuredGlyph> widths = measureGlyphs(shp);
  // A line exactly availableWidth wide fits and stays as it is.
  if (!widths.empty() && availableWidth < widths.back().cumWidthPx) {
    if (std::optional<std::string> shortened = shortenToFit(str, widths, spaceForText)) {
      return std::move(*shortened);
    }
  }
  return std::string(str);
}

void Renderer::drawTruncatedText(const toolkit::frame::FrameContext& gtx, text::Shaper& shp,
                                 std::string_view str, float size, unit::Dp x, unit::Dp y,
                                 unit::Px availableWidth, unit::Px spaceForText,
                                 element::Color col) {
  const std::string fitted = fitText(gtx, shp, str, size, availableWidth, spaceForText);
  shp.Layout(shaper::LineLayout(gtx, size, availableWidth), fitted);
  drawLineText(gtx, shp, x, y, col);
}

ShownPart Renderer::shownLine(text::Shaper& shp, std::string_view laidOut, unit::Dp x,
                              unit::Dp y) const {
  // Where the line ran out of room the shaper ended it in its truncator: the text shown is
  // then the clusters kept (a logical prefix) and "…".
  toolkit::Fixed width;
  std::int64_t heightPx = 0;
  std::size_t keptEnd = 0;
  bool truncated = false;
  std::vector<text::Glyph> glyphs;
  text::Glyph g;
  while (shp.NextGlyph(g)) {
    glyphs.push_back(g);
    width = shaper::AddAdvance(width, g.Advance);
    heightPx = std::max<std::int64_t>(heightPx, std::int64_t{g.Y} + g.Descent.Ceil());
    if ((g.Flags & text::FlagTruncator) != 0) {
      truncated = true;
    } else if (g.Runes > 0) {
      keptEnd = std::max(keptEnd, Utf8Advance(laidOut, g.Cluster, g.Runes));
    }
  }
  std::string shown(laidOut);
  if (truncated) shown = std::string(laidOut.substr(0, keptEnd)) + "…";
  const unit::Px xPx = toPx(x), yPx = toPx(y);
  return {std::move(shown),
          x,
          y,
          {xPx, yPx, AddPx(xPx, width.Floor()), AddPx(yPx, heightPx)},
          CharBoxesPx(laidOut, glyphs, xPx, yPx, heightPx)};
}

std::vector<ops::Rect> Renderer::lineCharBoxesPx(const toolkit::frame::FrameContext& gtx,
                                                 std::string_view str, unit::Dp x, unit::Dp y) {
  shp_->Layout(shaper::LineLayout(gtx, theme_.FontSize, shaper::kMaxLineWidthPx), str);
  return shownLine(*shp_, str, x, y).CharBoxesPx;
}

std::vector<ops::Rect> CharBoxesPx(std::string_view laidOut, std::span<const text::Glyph> glyphs,
                                   unit::Px xPx, unit::Px yPx, unit::Px heightPx) {
  // Code point index of each byte offset that starts one.
  std::vector<std::size_t> indexAt(laidOut.size() + 1, 0);
  std::size_t count = 0;
  for (std::size_t i = 0; i < laidOut.size(); ++i) {
    indexAt[i] = count;
    if ((static_cast<unsigned char>(laidOut[i]) & 0xC0) != 0x80) ++count;
  }
  indexAt[laidOut.size()] = count;
  auto indexOf = [&](std::uint32_t byte) {
    // The byte a cluster starts at is a code point's first; count those before it.
    if (byte >= laidOut.size()) return count;
    return (static_cast<unsigned char>(laidOut[byte]) & 0xC0) != 0x80 ? indexAt[byte]
                                                                      : indexAt[byte] + 1;
  };
  const unit::Px bottomPx = AddPx(yPx, heightPx);
  std::vector<ops::Rect> boxes(count, ops::Rect{0, 0, -1, -1});
  std::optional<ops::Rect> truncatorBox;
  unit::Px lineEndPx = xPx;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const text::Glyph& first = glyphs[i];
    // A cluster's glyphs follow each other; they share its box.
    toolkit::Fixed endX = AddAdvance(first.X, first.Advance);
    std::size_t runes = first.Runes;
    std::size_t j = i + 1;
    while (j < glyphs.size() && glyphs[j].Cluster == first.Cluster &&
           (glyphs[j].Flags & text::FlagTruncator) == (first.Flags & text::FlagTruncator)) {
      endX = std::max(endX, AddAdvance(glyphs[j].X, glyphs[j].Advance));
      runes = std::max<std::size_t>(runes, glyphs[j].Runes);
      ++j;
    }
    const unit::Px minXPx = AddPx(xPx, first.X.Floor()), maxXPx = AddPx(xPx, endX.Floor());
    lineEndPx = std::max(lineEndPx, maxXPx);
    if ((first.Flags & text::FlagTruncator) != 0) {
      const ops::Rect box{minXPx, yPx, maxXPx, bottomPx};
      truncatorBox = truncatorBox ? ops::Rect{std::min(truncatorBox->MinX, box.MinX), yPx,
                                              std::max(truncatorBox->MaxX, box.MaxX), bottomPx}
                                  : box;
    } else if (runes > 0) {
      // Right to left where the glyph after it (visually) starts an earlier cluster, or the
      // one before it a later one.
      const bool rightToLeft = (j < glyphs.size() && glyphs[j].Cluster < first.Cluster) ||
                               (i > 0 && glyphs[i - 1].Cluster > first.Cluster);
      const std::size_t start = indexOf(first.Cluster);
      const unit::Px widthPx = SubPx(maxXPx, minXPx);
      const auto n = static_cast<unit::Px>(runes);
      for (std::size_t k = 0; k < runes && start + k < count; ++k) {
        const auto slot = static_cast<unit::Px>(rightToLeft ? runes - 1 - k : k);
        const unit::Px from = AddPx(minXPx, widthPx * slot / n);
        const unit::Px to = AddPx(minXPx, widthPx * (slot + 1) / n);
        boxes[start + k] = {from, yPx, to, bottomPx};
      }
    }
    i = j - 1;
  }
  for (ops::Rect& box : boxes) {
    if (box.MaxX >= box.MinX) continue;
    box = truncatorBox ? *truncatorBox : ops::Rect{lineEndPx, yPx, lineEndPx, bottomPx};
  }
  return boxes;
}

void Renderer::drawLineText(const toolkit::frame::FrameContext& gtx, text::Shaper& shp, unit::Dp x,
                            unit::Dp y, element::Color col) {
  ops::OpList& list = *gtx.Ops;
  const unit::Px xPx = toPx(x), yPx = toPx(y);
  ops::Recording macro = list.Record();
  std::array<text::Glyph, kLineBatchGlyphs> buffer;
  std::size_t count = 0;
  text::Glyph g;
  while (shp.NextGlyph(g)) {
    buffer[count++] = g;
    if ((g.Flags & text::FlagLineBreak) != 0 || count == buffer.size()) {
      drawLine(gtx, shp, std::span(buffer.data(), count), xPx, yPx, col);
      count = 0;
    }
  }
  drawLine(gtx, shp, std::span(buffer.data(), count), xPx, yPx, col);
  list.Add(macro.Stop());
}

void Renderer::drawLine(const toolkit::frame::FrameContext& gtx, text::Shaper& shp,
                        std::span<const text::Glyph> line, unit::Px x, unit::Px y,
                        element::Color col) {
  if (line.empty()) return;
  ops::OpList& list = *gtx.Ops;
  // Each batch is placed by its own first glyph, so batches join up into one line.
  const text::Glyph& first = line.front();
  const float offX = static_cast<float>(x) + first.X.ToFloat();
  const float offY = static_cast<float>(y) + static_cast<float>(first.Y);
  ops::TransformToken offset = list.PushOffset({offX, offY});
  ops::ClipToken clip = list.PushClip(shp.Shape(line));
  list.SetColor(shaper::ToOpsColor(col));
  list.Paint();
  clip.Pop();
  const ops::Call bitmaps = shp.Bitmaps(line);
  if (!bitmaps.Empty()) list.Add(bitmaps);
  offset.Pop();
}

}  // namespace vell::render
