// The renderer's text primitives: one line laid out on the shaper and drawn as its glyphs'
// filled outline plus a call for its colour glyphs.
#include <algorithm>
#include <array>
#include <cassert>

#include "internal/ui/render/px_math.hpp"
#include "internal/ui/render/render.hpp"
#include "internal/ui/render/shorten.hpp"

namespace vell::render {

namespace ops = toolkit::ops;
namespace text = toolkit::text;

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
  text::Glyph g;
  while (shp.NextGlyph(g)) {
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
  return {std::move(shown), x, y, {xPx, yPx, AddPx(xPx, width.Floor()), AddPx(yPx, heightPx)}};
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
