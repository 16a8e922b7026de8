// Laying out a text. Steps: decode, find break and grapheme boundaries (ICU), split into
// paragraphs at hard newlines, choose a face per grapheme cluster and shape each run of one
// face (HarfBuzz), break lines greedily, truncate at the line limit, then place the lines.
#include "internal/toolkit/text/layout.hpp"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vell::toolkit::text {
namespace {

constexpr std::size_t kUnlimitedLines = std::numeric_limits<std::size_t>::max() - 1;
constexpr Fixed kMaxPxPerEm = Fixed::FromInt(1024);
constexpr std::string_view kDefaultTruncator = "\u2026";

// A very long line at a large size runs past 32 bits of 26.6: it stops at the edge.
std::int32_t Saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool IsSpace(hb_codepoint_t cp) { return cp == '\n' || u_isUWhiteSpace(static_cast<UChar32>(cp)); }

bool IsIgnorable(hb_codepoint_t cp) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// The code points to shape. Control characters other than the newline (a tab, a carriage
// return) have no glyph in any face and would show as boxes: they shape as spaces.
std::vector<hb_codepoint_t> ToCodePoints(const std::vector<Rune>& runes) {
  std::vector<hb_codepoint_t> cps(runes.size());
  std::transform(runes.begin(), runes.end(), cps.begin(), [](const Rune& r) {
    const auto cp = static_cast<UChar32>(r.CodePoint);
    return static_cast<hb_codepoint_t>(cp != '\n' && u_charType(cp) == U_CONTROL_CHAR ? ' ' : cp);
  });
  return cps;
}

// Marks where `it` finds boundaries, in rune indices; false when ICU could not be used.
bool MarkBoundaries(UBreakIterator* it, const std::vector<UChar>& utf16,
                    const std::vector<std::uint32_t>& runeAt, std::vector<std::uint8_t>& flags) {
  if (it == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  ubrk_setText(it, utf16.data(), static_cast<std::int32_t>(utf16.size()), &status);
  if (U_FAILURE(status)) return false;
  for (std::int32_t p = ubrk_first(it); p != UBRK_DONE; p = ubrk_next(it)) {
    flags[runeAt[static_cast<std::size_t>(p)]] = 1;
  }
  return true;
}

}  // namespace

Layouter::Layouter(FaceSet& faces) : faces_(faces), buffer_(hb_buffer_create()) { SetLocale(""); }

void Layouter::SetLocale(const std::string& language) {
  if (lineBreaks_ && graphemes_ && language == locale_) return;
  locale_ = language;
  UErrorCode status = U_ZERO_ERROR;
  lineBreaks_.reset(ubrk_open(UBRK_LINE, language.c_str(), nullptr, 0, &status));
  if (U_FAILURE(status)) lineBreaks_.reset();
  status = U_ZERO_ERROR;
  graphemes_.reset(ubrk_open(UBRK_CHARACTER, language.c_str(), nullptr, 0, &status));
  if (U_FAILURE(status)) graphemes_.reset();
}

void Layouter::FindBoundaries(const std::vector<Rune>& runes, std::vector<std::uint8_t>& lineBreaks,
                              std::vector<std::uint8_t>& graphemes) {
  const std::size_t n = runes.size();
  lineBreaks.assign(n + 1, 0);
  graphemes.assign(n + 1, 0);
  std::vector<UChar> utf16;
  std::vector<std::uint32_t> runeAt;  // rune index of each UTF-16 unit, plus the end
  utf16.reserve(n);
  runeAt.reserve(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const auto cp = static_cast<UChar32>(runes[i].CodePoint);
    if (cp > 0xFFFF) {
      utf16.push_back(U16_LEAD(cp));
      utf16.push_back(U16_TRAIL(cp));
      runeAt.push_back(static_cast<std::uint32_t>(i));
    } else {
      utf16.push_back(static_cast<UChar>(cp));
    }
    runeAt.push_back(static_cast<std::uint32_t>(i));
  }
  runeAt.push_back(static_cast<std::uint32_t>(n));
  if (!MarkBoundaries(graphemes_.get(), utf16, runeAt, graphemes)) {
    std::fill(graphemes.begin(), graphemes.end(), 1);
  }
  if (!MarkBoundaries(lineBreaks_.get(), utf16, runeAt, lineBreaks)) {
    for (std::size_t i = 1; i <= n; ++i) lineBreaks[i] = IsSpace(runes[i - 1].CodePoint);
  }
}

std::uint16_t Layouter::FaceFor(const std::vector<hb_codepoint_t>& cps, std::size_t begin,
                                std::size_t end, std::uint16_t primary) {
  const int emoji = faces_.Emoji();
  bool emojiFirst =
      emoji >= 0 && u_hasBinaryProperty(static_cast<UChar32>(cps[begin]), UCHAR_EMOJI_PRESENTATION);
  for (std::size_t k = begin; k < end; ++k) {
    if (cps[k] == 0xFE0F) emojiFirst = emoji >= 0;  // emoji presentation selector
    if (cps[k] == 0xFE0E) emojiFirst = false;       // text presentation selector
  }
  // Trying order: emoji first for emoji presentation, the primary face, the fallbacks in
  // order, emoji last otherwise.
  std::uint16_t order[64];
  std::size_t count = 0;
  if (emojiFirst) order[count++] = static_cast<std::uint16_t>(emoji);
  order[count++] = primary;
  for (std::uint16_t f : faces_.Fallbacks()) {
    if (count < std::size(order) - 1) order[count++] = f;
  }
  if (emoji >= 0 && !emojiFirst) order[count++] = static_cast<std::uint16_t>(emoji);

  auto coversAll = [&](std::uint16_t face) {
    for (std::size_t k = begin; k < end; ++k) {
      if (!IsIgnorable(cps[k]) && !faces_[face].Covers(cps[k])) return false;
    }
    return true;
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (coversAll(order[i])) return order[i];
  }
  // No face has the whole cluster: the first one with its base character.
  for (std::size_t i = 0; i < count; ++i) {
    if (faces_[order[i]].Covers(cps[begin])) return order[i];
  }
  return primary;
}

void Layouter::ShapeRun(const LayoutParams& params, const std::vector<hb_codepoint_t>& cps,
                        std::size_t begin, std::size_t end, std::uint16_t faceIndex,
                        std::vector<Glyph>& out) {
  LoadedFace& face = faces_[faceIndex];
  const FaceMetrics metrics = face.Metrics(params.PxPerEm);
  hb_buffer_t* buf = buffer_.get();
  hb_buffer_clear_contents(buf);
  hb_buffer_add_codepoints(buf, cps.data(), static_cast<int>(cps.size()),
                           static_cast<unsigned>(begin), static_cast<int>(end - begin));
  hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
  const std::string& language = params.Locale.Language;
  if (!language.empty()) {
    hb_buffer_set_language(
        buf, hb_language_from_string(language.data(), static_cast<int>(language.size())));
  }
  hb_buffer_guess_segment_properties(buf);
  hb_shape(face.Hb.get(), buf, face.Features.data(), static_cast<unsigned>(face.Features.size()));

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buf, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buf, &count);
  for (unsigned i = 0; i < count; ++i) {
    Glyph g;
    g.ID = infos[i].codepoint;
    g.Face = faceIndex;
    g.Advance = Fixed::FromRaw(positions[i].x_advance);
    g.OffsetX = Fixed::FromRaw(positions[i].x_offset);
    g.OffsetY = Fixed::FromRaw(-positions[i].y_offset);
    g.Ascent = metrics.Ascent;
    g.Descent = metrics.Descent;
    g.PxPerEm = params.PxPerEm;
    g.Flags = face.Color ? FlagColor : 0;
    g.Cluster = infos[i].cluster;
    if (i == 0 || infos[i].cluster != infos[i - 1].cluster) {
      unsigned next = i + 1;
      while (next < count && infos[next].cluster == infos[i].cluster) ++next;
      const std::size_t clusterEnd = next < count ? infos[next].cluster : end;
      g.Runes = static_cast<std::uint16_t>(clusterEnd - infos[i].cluster);
    }
    out.push_back(g);
  }
}

void Layouter::ShapeRange(const LayoutParams& params, const std::vector<hb_codepoint_t>& cps,
                          const std::vector<std::uint8_t>& graphemeBefore, std::size_t begin,
                          std::size_t end, std::uint16_t primary, std::vector<Glyph>& out) {
  std::size_t runStart = begin;
  std::uint16_t runFace = primary;
  for (std::size_t g = begin; g < end;) {
    std::size_t h = g + 1;
    while (h < end && !graphemeBefore[h]) ++h;
    const std::uint16_t face = FaceFor(cps, g, h, primary);
    if (g == begin) {
      runFace = face;
    } else if (face != runFace) {
      ShapeRun(params, cps, runStart, g, runFace, out);
      runStart = g;
      runFace = face;
    }
    g = h;
  }
  if (end > begin) ShapeRun(params, cps, runStart, end, runFace, out);
}

void Layouter::BreakParagraph(const std::vector<Glyph>& glyphs,
                              const std::vector<hb_codepoint_t>& cps, std::size_t begin,
                              std::int64_t maxWidth, std::size_t runeEnd,
                              std::vector<Line>& lines) {
  const std::size_t end = glyphs.size();
  auto startsGrapheme = [&](std::size_t i) {
    return glyphs[i].Runes > 0 && graphemeBefore_[glyphs[i].Cluster];
  };
  auto startsSegment = [&](std::size_t i) {
    return glyphs[i].Runes > 0 && lineBreakBefore_[glyphs[i].Cluster];
  };
  auto isSpace = [&](std::size_t i) { return IsSpace(cps[glyphs[i].Cluster]); };

  std::size_t lineStart = begin;
  std::int64_t lineWidth = 0;
  auto breakAt = [&](std::size_t at) {
    lines.push_back(Line{lineStart, at, glyphs[at].Cluster});
    lineStart = at;
    lineWidth = 0;
  };
  for (std::size_t a = begin; a < end;) {
    std::size_t b = a + 1;
    while (b < end && !startsSegment(b)) ++b;
    // Trailing spaces hang past the edge: only the visible part has to fit.
    std::int64_t width = 0, visibleWidth = 0;
    for (std::size_t k = a; k < b; ++k) {
      width += glyphs[k].Advance.Raw();
      if (!isSpace(k)) visibleWidth = width;
    }
    if (lineStart < a && lineWidth + visibleWidth > maxWidth) breakAt(a);
    if (lineStart == a && visibleWidth > maxWidth) {
      // A word wider than a whole line: break it between grapheme clusters.
      for (std::size_t g = a; g < b;) {
        std::size_t h = g + 1;
        while (h < b && !startsGrapheme(h)) ++h;
        std::int64_t clusterWidth = 0;
        for (std::size_t k = g; k < h; ++k) clusterWidth += glyphs[k].Advance.Raw();
        if (lineStart < g && !isSpace(g) && lineWidth + clusterWidth > maxWidth) breakAt(g);
        lineWidth += clusterWidth;
        g = h;
      }
    } else {
      lineWidth += width;
    }
    a = b;
  }
  if (lineStart < end) lines.push_back(Line{lineStart, end, runeEnd});
}

void Layouter::Truncate(const LayoutParams& params, const std::vector<hb_codepoint_t>& cps,
                        std::uint16_t primary, std::int64_t maxWidth, std::size_t maxLines,
                        std::vector<Glyph>& glyphs, std::vector<Line>& lines) {
  // The cut line is refilled from the rest of its paragraph, not just its own words: the
  // words after the line's last break point are still in `glyphs`, up to the paragraph's
  // newline glyph or the end of what was shaped.
  lines.resize(maxLines);
  Line& last = lines.back();

  const std::string_view truncatorText =
      params.Truncator.empty() ? kDefaultTruncator : std::string_view(params.Truncator);
  const std::vector<Rune> truncatorRunes = DecodeUtf8(truncatorText);
  const std::vector<hb_codepoint_t> truncatorCps = ToCodePoints(truncatorRunes);
  std::vector<std::uint8_t> truncatorBreaks, truncatorGraphemes;
  FindBoundaries(truncatorRunes, truncatorBreaks, truncatorGraphemes);
  std::vector<Glyph> truncator;
  ShapeRange(params, truncatorCps, truncatorGraphemes, 0, truncatorCps.size(), primary, truncator);
  std::int64_t truncatorWidth = 0;
  for (const Glyph& g : truncator) truncatorWidth += g.Advance.Raw();

  // Keep whole grapheme clusters from the line's start while they fit with the truncator.
  std::size_t end = last.Begin;
  while (end < glyphs.size() && !(glyphs[end].Flags & FlagNewline)) ++end;
  const std::int64_t budget = maxWidth - truncatorWidth;
  std::size_t keep = last.Begin;
  std::int64_t width = 0;
  for (std::size_t g = last.Begin; g < end;) {
    std::size_t h = g + 1;
    while (h < end && !(glyphs[h].Runes > 0 && graphemeBefore_[glyphs[h].Cluster])) ++h;
    for (std::size_t k = g; k < h; ++k) width += glyphs[k].Advance.Raw();
    if (width > budget) break;
    keep = h;
    g = h;
  }
  while (keep > last.Begin && IsSpace(cps[glyphs[keep - 1].Cluster])) --keep;

  const std::size_t firstOmitted = keep < glyphs.size() ? glyphs[keep].Cluster : cps.size();
  glyphs.resize(keep);
  for (std::size_t i = 0; i < truncator.size(); ++i) {
    Glyph g = truncator[i];
    g.Flags |= FlagTruncator;
    g.Cluster = static_cast<std::uint32_t>(firstOmitted);
    // Runes is 16 bits: a cut beyond that many code points saturates.
    const std::size_t omitted = std::min<std::size_t>(cps.size() - firstOmitted, 0xFFFF);
    g.Runes = i == 0 ? static_cast<std::uint16_t>(omitted) : 0;
    glyphs.push_back(g);
  }
  last.End = glyphs.size();
  last.RuneEnd = cps.size();
}

void Layouter::Place(const LayoutParams& params, std::uint16_t primary,
                     const std::vector<Line>& lines, std::vector<Glyph>& glyphs) {
  const FaceMetrics metrics = faces_[primary].Metrics(params.PxPerEm);
  std::int64_t lineHeight =
      params.LineHeight.Raw() > 0
          ? params.LineHeight.Raw()
          : std::int64_t{metrics.Ascent.Raw()} + metrics.Descent.Raw() + metrics.LineGap.Raw();
  if (params.LineHeightScale > 0) {
    lineHeight = std::llround(static_cast<double>(lineHeight) * params.LineHeightScale);
  }
  std::vector<std::int64_t> widths(lines.size(), 0);
  std::int64_t widest = 0;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    for (std::size_t k = lines[li].Begin; k < lines[li].End; ++k) {
      widths[li] += glyphs[k].Advance.Raw();
    }
    widest = std::max(widest, widths[li]);
  }
  const std::int64_t alignWidth =
      std::max<std::int64_t>(widest, std::int64_t{params.MinWidth} * 64);
  const bool rightToLeft = params.Locale.Direction == frame::Direction::RightToLeft;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const std::int64_t room = alignWidth - widths[li];
    std::int64_t x = 0;
    switch (params.Alignment) {
      case Alignment::Start:
        x = rightToLeft ? room : 0;
        break;
      case Alignment::Middle:
        x = room / 2;
        break;
      case Alignment::End:
        x = rightToLeft ? 0 : room;
        break;
    }
    const std::int64_t baseline = metrics.Ascent.Raw() + lineHeight * static_cast<std::int64_t>(li);
    const std::int32_t y = Saturate((baseline + 63) >> 6);
    for (std::size_t k = lines[li].Begin; k < lines[li].End; ++k) {
      glyphs[k].X = Fixed::FromRaw(Saturate(x));
      glyphs[k].Y = y;
      x += glyphs[k].Advance.Raw();
    }
    if (lines[li].End > lines[li].Begin) glyphs[lines[li].End - 1].Flags |= FlagLineBreak;
  }
}

std::vector<Glyph> Layouter::Lay(const LayoutParams& requested, std::string_view text) {
  // Sizes beyond any screen would overflow 26.6 positions; negative ones mirror glyphs.
  const LayoutParams* chosen = &requested;
  LayoutParams clamped;
  if (requested.PxPerEm < Fixed() || requested.PxPerEm > kMaxPxPerEm) {
    clamped = requested;
    clamped.PxPerEm = std::clamp(requested.PxPerEm, Fixed(), kMaxPxPerEm);
    chosen = &clamped;
  }
  const LayoutParams& params = *chosen;
  const std::vector<Rune> runes = DecodeUtf8(text);
  const std::size_t n = runes.size();
  if (n == 0) return {};
  SetLocale(params.Locale.Language);
  FindBoundaries(runes, lineBreakBefore_, graphemeBefore_);
  const std::vector<hb_codepoint_t> cps = ToCodePoints(runes);
  const std::uint16_t primary = faces_.Primary(params.Font);
  const std::int64_t maxWidth =
      std::max<std::int64_t>(params.MaxWidth, 0) * 64;
  const std::size_t maxLines =
      params.MaxLines > 0 ? static_cast<std::size_t>(params.MaxLines) : kUnlimitedLines;

  std::vector<Glyph> glyphs;
  glyphs.reserve(n + 1);
  std::vector<Line> lines;
  const FaceMetrics primaryMetrics = faces_[primary].Metrics(params.PxPerEm);
  hb_codepoint_t newlineGlyph = 0;
  hb_font_get_nominal_glyph(faces_[primary].Hb.get(), ' ', &newlineGlyph);
  // Paragraph by paragraph, until there is a line past the limit (text left over).
  for (std::size_t start = 0; start < n && lines.size() <= maxLines;) {
    std::size_t newline = start;
    while (newline < n && cps[newline] != '\n') ++newline;
    std::size_t contentEnd = newline;
    if (newline < n && contentEnd > start && runes[contentEnd - 1].CodePoint == '\r') {
      --contentEnd;
    }
    const std::size_t runeEnd = newline < n ? newline + 1 : n;
    const std::size_t paragraphBegin = glyphs.size();
    ShapeRange(params, cps, graphemeBefore_, start, contentEnd, primary, glyphs);
    if (newline < n) {
      // A hard break keeps a zero-width glyph, so even an empty line has a last glyph.
      Glyph g;
      g.ID = newlineGlyph;
      g.Face = primary;
      g.PxPerEm = params.PxPerEm;
      g.Ascent = primaryMetrics.Ascent;
      g.Descent = primaryMetrics.Descent;
      g.Flags = FlagNewline;
      g.Cluster = static_cast<std::uint32_t>(contentEnd);
      g.Runes = static_cast<std::uint16_t>(runeEnd - contentEnd);
      glyphs.push_back(g);
    }
    BreakParagraph(glyphs, cps, paragraphBegin, maxWidth, runeEnd, lines);
    start = runeEnd;
  }
  if (lines.size() > maxLines) Truncate(params, cps, primary, maxWidth, maxLines, glyphs, lines);
  Place(params, primary, lines, glyphs);
  for (Glyph& g : glyphs) {
    g.Cluster = g.Cluster < n ? runes[g.Cluster].Byte : static_cast<std::uint32_t>(text.size());
  }
  return glyphs;
}

}  // namespace vell::toolkit::text
