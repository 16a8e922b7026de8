// Laying out a text. Steps: decode, find break and grapheme boundaries (ICU), split into
// paragraphs at hard newlines, find each rune's bidi level and script (ICU, on the text as
// written), choose a face per grapheme cluster and shape each run of one face, level and
// script (HarfBuzz, controls shaped as spaces), break lines greedily in logical order,
// truncate at the line limit, then reorder each line visually and place it. Lines break and
// are cut only between grapheme clusters.
#include "internal/toolkit/text/layout.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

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
// return) have no glyph in any face and would show as boxes: they shape as spaces. Only
// shaping sees them so; bidi levels come from the characters as written (a tab separates
// segments that are ordered each on its own).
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

// Bidi classes that rule L1 resets at the end of a line: white space, separators and the
// formatting characters (embeddings, overrides, isolates, boundary neutrals).
bool ResetsAtLineEnd(UCharDirection d) {
  switch (d) {
    case U_WHITE_SPACE_NEUTRAL:
    case U_SEGMENT_SEPARATOR:
    case U_BLOCK_SEPARATOR:
    case U_BOUNDARY_NEUTRAL:
    case U_LEFT_TO_RIGHT_EMBEDDING:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_LEFT_TO_RIGHT_OVERRIDE:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_POP_DIRECTIONAL_FORMAT:
    case U_LEFT_TO_RIGHT_ISOLATE:
    case U_RIGHT_TO_LEFT_ISOLATE:
    case U_FIRST_STRONG_ISOLATE:
    case U_POP_DIRECTIONAL_ISOLATE:
      return true;
    default:
      return false;
  }
}

bool IsScriptJoiner(UScriptCode script) {
  return script == USCRIPT_COMMON || script == USCRIPT_INHERITED || script == USCRIPT_UNKNOWN;
}

hb_script_t ToHbScript(UScriptCode script) {
  const char* name = uscript_getShortName(script);
  return name != nullptr ? hb_script_from_string(name, -1) : HB_SCRIPT_INVALID;
}

// Rules L1 and L2 of the bidi algorithm on one line's glyphs, given in logical order. L1:
// the clusters at the line's end whose characters all have a class that `resets` marks
// (by the text as written) take the paragraph's level; a space carrying a mark is not white
// space. Tabs and the white space before them have that level already, from the
// paragraph's levels. L2: from the highest level down to the lowest odd one, every run at
// or above that level is reversed. A line left to right throughout is left as it is.
void ReorderLine(std::span<Glyph> glyphs, std::span<std::uint8_t> levels,
                 std::uint8_t paragraphLevel, const std::vector<std::uint8_t>& resets) {
  const std::size_t n = glyphs.size();
  auto trailingSpace = [&](const Glyph& first) {
    if (first.Flags & FlagNewline) return true;
    if (first.Flags & FlagTruncator) return false;
    const std::size_t runes = std::max<std::size_t>(first.Runes, 1);
    for (std::size_t r = first.Cluster; r < first.Cluster + runes; ++r) {
      if (!resets[r]) return false;
    }
    return true;
  };
  for (std::size_t end = n; end > 0;) {
    // The cluster that ends at glyph end - 1; its first glyph carries its rune count.
    std::size_t begin = end - 1;
    while (begin > 0 && glyphs[begin - 1].Cluster == glyphs[end - 1].Cluster) --begin;
    if (!trailingSpace(glyphs[begin])) break;
    std::fill(levels.begin() + static_cast<std::ptrdiff_t>(begin),
              levels.begin() + static_cast<std::ptrdiff_t>(end), paragraphLevel);
    end = begin;
  }
  std::uint8_t highest = 0, lowest = 0xFF;
  for (std::uint8_t level : levels) {
    highest = std::max(highest, level);
    lowest = std::min(lowest, level);
  }
  if (highest == 0) return;
  for (int level = highest; level >= (lowest | 1); --level) {
    for (std::size_t k = 0; k < n;) {
      if (levels[k] < level) {
        ++k;
        continue;
      }
      std::size_t j = k;
      while (j < n && levels[j] >= level) ++j;
      std::reverse(glyphs.begin() + static_cast<std::ptrdiff_t>(k),
                   glyphs.begin() + static_cast<std::ptrdiff_t>(j));
      std::reverse(levels.begin() + static_cast<std::ptrdiff_t>(k),
                   levels.begin() + static_cast<std::ptrdiff_t>(j));
      k = j;
    }
  }
  // A reversed cluster of several glyphs: its rune count goes back to its first glyph.
  for (std::size_t k = 0; k < n;) {
    std::size_t j = k + 1;
    auto sameCluster = [&](const Glyph& a, const Glyph& b) {
      return a.Cluster == b.Cluster && (a.Flags & FlagTruncator) == (b.Flags & FlagTruncator);
    };
    std::uint32_t runes = glyphs[k].Runes;
    while (j < n && sameCluster(glyphs[j], glyphs[k])) runes += glyphs[j++].Runes;
    for (std::size_t m = k; m < j; ++m) glyphs[m].Runes = 0;
    glyphs[k].Runes = static_cast<std::uint16_t>(runes);
    k = j;
  }
}

}  // namespace

Layouter::Layouter(FaceSet& faces)
    : faces_(faces), buffer_(hb_buffer_create()), bidi_(ubidi_open()) {
  SetLocale("");
}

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
  // A line breaks only between grapheme clusters: the line breaker allows a break after a
  // prepended sign that the grapheme rules keep with what follows.
  for (std::size_t i = 0; i <= n; ++i) lineBreaks[i] &= graphemes[i];
}

void Layouter::Itemise(const std::vector<Rune>& runes, std::size_t begin, std::size_t end,
                       std::uint8_t paragraphLevel, Items& items) {
  if (items.Level.size() < runes.size()) {
    items.Level.resize(runes.size());
    items.Script.resize(runes.size());
    items.TrailingSpace.resize(runes.size());
    items.Follows.resize(runes.size());
  }
  if (end <= begin) return;
  std::fill(items.Level.begin() + static_cast<std::ptrdiff_t>(begin),
            items.Level.begin() + static_cast<std::ptrdiff_t>(end), paragraphLevel);
  std::vector<UChar> utf16;
  std::vector<std::uint32_t> firstUnit;  // of each rune
  utf16.reserve(end - begin);
  firstUnit.reserve(end - begin);
  for (std::size_t k = begin; k < end; ++k) {
    firstUnit.push_back(static_cast<std::uint32_t>(utf16.size()));
    const auto cp = static_cast<UChar32>(runes[k].CodePoint);
    const UCharDirection direction = u_charDirection(cp);
    items.TrailingSpace[k] = ResetsAtLineEnd(direction);
    items.Follows[k] = direction == U_DIR_NON_SPACING_MARK || direction == U_BOUNDARY_NEUTRAL;
    if (cp > 0xFFFF) {
      utf16.push_back(U16_LEAD(cp));
      utf16.push_back(U16_TRAIL(cp));
    } else {
      utf16.push_back(static_cast<UChar>(cp));
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  if (bidi_) {
    ubidi_setPara(bidi_.get(), utf16.data(), static_cast<std::int32_t>(utf16.size()),
                  paragraphLevel, nullptr, &status);
    const UBiDiLevel* levels = U_SUCCESS(status) ? ubidi_getLevels(bidi_.get(), &status) : nullptr;
    if (levels != nullptr && U_SUCCESS(status)) {
      for (std::size_t k = begin; k < end; ++k) {
        items.Level[k] = levels[firstUnit[k - begin]];
      }
    }
  }
  // Scripts: a common or inherited character continues the script before it; those at the
  // start take the first real script after them.
  UScriptCode current = USCRIPT_COMMON;
  std::size_t firstReal = end;
  for (std::size_t k = begin; k < end; ++k) {
    status = U_ZERO_ERROR;
    UScriptCode script = uscript_getScript(static_cast<UChar32>(runes[k].CodePoint), &status);
    if (U_FAILURE(status) || IsScriptJoiner(script)) {
      script = current;
    } else if (firstReal == end) {
      firstReal = k;
    }
    current = script;
    items.Script[k] = script;
  }
  const UScriptCode leading = firstReal < end ? items.Script[firstReal] : USCRIPT_COMMON;
  for (std::size_t k = begin; k < firstReal; ++k) items.Script[k] = leading;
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
  auto coversAll = [&](std::uint16_t face) {
    for (std::size_t k = begin; k < end; ++k) {
      if (!IsIgnorable(cps[k]) && !faces_[face].Covers(cps[k])) return false;
    }
    return true;
  };
  if (!emojiFirst && coversAll(primary)) return primary;  // most clusters, quickly
  // Trying order: emoji first for emoji presentation, the primary face, the script faces
  // of the character's script and the symbol faces in order, emoji last otherwise. Script
  // faces of other scripts are skipped: they stay closed.
  std::uint16_t order[64];
  std::size_t count = 0;
  if (emojiFirst) order[count++] = static_cast<std::uint16_t>(emoji);
  order[count++] = primary;
  for (std::uint16_t f : faces_.Fallbacks()) {
    if (count < std::size(order) - 1 && faces_.Serves(f, cps[begin])) order[count++] = f;
  }
  if (emoji >= 0 && !emojiFirst) order[count++] = static_cast<std::uint16_t>(emoji);
  for (std::size_t i = 0; i < count; ++i) {
    if (coversAll(order[i])) return order[i];
  }
  // A character of no particular script that neither the primary nor the symbol faces
  // have (fullwidth punctuation, say) may still be in a script face: tried last, so that
  // a common symbol never opens them all.
  for (std::uint16_t f : faces_.Fallbacks()) {
    if (!faces_.Serves(f, cps[begin]) && coversAll(f)) return f;
  }
  // No face has the whole cluster: the first one with its base character.
  for (std::size_t i = 0; i < count; ++i) {
    if (faces_[order[i]].Covers(cps[begin])) return order[i];
  }
  return primary;
}

void Layouter::ShapeRun(const LayoutParams& params, const std::vector<hb_codepoint_t>& cps,
                        std::size_t begin, std::size_t end, std::uint16_t faceIndex,
                        std::uint8_t level, UScriptCode script, std::vector<Glyph>& out,
                        Levels& outLevels) {
  LoadedFace& face = faces_[faceIndex];
  const FaceMetrics metrics = face.Metrics(params.PxPerEm);
  hb_buffer_t* buf = buffer_.get();
  hb_buffer_clear_contents(buf);
  hb_buffer_add_codepoints(buf, cps.data(), static_cast<int>(cps.size()),
                           static_cast<unsigned>(begin), static_cast<int>(end - begin));
  const bool rightToLeft = (level & 1) != 0;
  hb_buffer_set_direction(buf, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  if (!IsScriptJoiner(script)) hb_buffer_set_script(buf, ToHbScript(script));
  const std::string& language = params.Locale.Language;
  if (!language.empty()) {
    hb_buffer_set_language(
        buf, hb_language_from_string(language.data(), static_cast<int>(language.size())));
  }
  hb_buffer_guess_segment_properties(buf);
  hb_shape(face.Hb.get(), buf, face.Features.data(), static_cast<unsigned>(face.Features.size()));
  // Lines are broken and cut in logical order; Place reverses the run back.
  if (rightToLeft) hb_buffer_reverse(buf);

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
    outLevels.push_back(level);
  }
}

void Layouter::ShapeRange(const LayoutParams& params, const std::vector<hb_codepoint_t>& cps,
                          const std::vector<std::uint8_t>& graphemeBefore, const Items& items,
                          std::size_t begin, std::size_t end, std::uint16_t primary,
                          std::vector<Glyph>& out, Levels& outLevels) {
  std::size_t runStart = begin;
  std::uint16_t runFace = primary;
  std::uint8_t runLevel = 0;
  UScriptCode runScript = USCRIPT_COMMON;
  for (std::size_t g = begin; g < end;) {
    std::size_t h = g + 1;
    while (h < end && !graphemeBefore[h]) ++h;
    const std::uint16_t face = FaceFor(cps, g, h, primary);
    const UScriptCode script = items.Script[g];
    for (std::size_t k = g; k < h; ++k) {
      // A prepended sign and its letter may differ in level, and each part is shaped in
      // its own direction; a mark or a joiner stays with what it follows.
      const std::uint8_t level = k > g && items.Follows[k] ? runLevel : items.Level[k];
      if (k > begin && (face != runFace || level != runLevel || script != runScript)) {
        ShapeRun(params, cps, runStart, k, runFace, runLevel, runScript, out, outLevels);
        runStart = k;
      }
      runFace = face;
      runLevel = level;
      runScript = script;
    }
    g = h;
  }
  if (end > begin) {
    ShapeRun(params, cps, runStart, end, runFace, runLevel, runScript, out, outLevels);
  }
}

bool Layouter::StartsGrapheme(const std::vector<Glyph>& glyphs, std::size_t i) const {
  return glyphs[i].Runes > 0 && graphemeBefore_[glyphs[i].Cluster];
}

// A space carrying a mark, or one that a prepended sign keeps with it, shows or belongs to
// its neighbour: it neither hangs past a line's edge nor is trimmed before a truncator.
bool Layouter::IsLoneSpace(const std::vector<hb_codepoint_t>& cps, const Glyph& g) const {
  if (g.Flags & FlagNewline) return true;
  return IsSpace(cps[g.Cluster]) && graphemeBefore_[g.Cluster] && graphemeBefore_[g.Cluster + 1];
}

void Layouter::BreakParagraph(const std::vector<Glyph>& glyphs,
                              const std::vector<hb_codepoint_t>& cps, std::size_t begin,
                              std::int64_t maxWidth, std::size_t runeEnd,
                              std::vector<Line>& lines) {
  const std::size_t end = glyphs.size();
  auto startsGrapheme = [&](std::size_t i) { return StartsGrapheme(glyphs, i); };
  // Line-break opportunities are grapheme boundaries too (FindBoundaries).
  auto startsSegment = [&](std::size_t i) {
    return glyphs[i].Runes > 0 && lineBreakBefore_[glyphs[i].Cluster];
  };
  auto isSpace = [&](std::size_t i) { return IsLoneSpace(cps, glyphs[i]); };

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
                        std::uint16_t primary, std::uint8_t paragraphLevel, std::int64_t maxWidth,
                        std::size_t maxLines, std::vector<Glyph>& glyphs, Levels& levels,
                        std::vector<Line>& lines) {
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
  Items truncatorItems;
  Itemise(truncatorRunes, 0, truncatorRunes.size(), paragraphLevel, truncatorItems);
  std::vector<Glyph> truncator;
  Levels truncatorLevels;
  ShapeRange(params, truncatorCps, truncatorGraphemes, truncatorItems, 0, truncatorCps.size(),
             primary, truncator, truncatorLevels);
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
    while (h < end && !StartsGrapheme(glyphs, h)) ++h;
    for (std::size_t k = g; k < h; ++k) width += glyphs[k].Advance.Raw();
    if (width > budget) break;
    keep = h;
    g = h;
  }
  // Spaces before the truncator go; a prepended sign keeps the space it forms one
  // character with.
  while (keep > last.Begin && IsLoneSpace(cps, glyphs[keep - 1])) --keep;

  const std::size_t firstOmitted = keep < glyphs.size() ? glyphs[keep].Cluster : cps.size();
  glyphs.resize(keep);
  levels.resize(keep);
  levels.insert(levels.end(), truncatorLevels.begin(), truncatorLevels.end());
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

void Layouter::Place(const LayoutParams& params, std::uint16_t primary, std::uint8_t paragraphLevel,
                     const std::vector<Line>& lines, std::vector<Glyph>& glyphs, Levels& levels) {
  const FaceMetrics metrics = faces_[primary].Metrics(params.PxPerEm);
  // A line reaches as high and as low as the tallest of its text faces (the primary and
  // the script faces): marks of Arabic or Thai stay inside it. Symbol and emoji faces are
  // drawn to sit on a text line; their own boxes (Noto Sans Symbols rises 1.48 em) would
  // only push the baseline down.
  struct Extent {
    std::int64_t Ascent, Descent;
  };
  std::vector<Extent> extents(lines.size());
  std::vector<std::int64_t> widths(lines.size(), 0);
  std::int64_t widest = 0;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    Extent e{metrics.Ascent.Raw(), metrics.Descent.Raw()};
    for (std::size_t k = lines[li].Begin; k < lines[li].End; ++k) {
      widths[li] += glyphs[k].Advance.Raw();
      const fonts::Role role = faces_.Role(glyphs[k].Face);
      if (role == fonts::Role::Primary || role == fonts::Role::Script) {
        e.Ascent = std::max<std::int64_t>(e.Ascent, glyphs[k].Ascent.Raw());
        e.Descent = std::max<std::int64_t>(e.Descent, glyphs[k].Descent.Raw());
      }
    }
    extents[li] = e;
    widest = std::max(widest, widths[li]);
  }
  // From one baseline to the next: the given line height, else the font's own spacing of
  // the two lines (the line above's descent, the gap and this line's ascent); scaled.
  auto step = [&](std::size_t li) {
    const std::int64_t natural =
        params.LineHeight.Raw() > 0
            ? params.LineHeight.Raw()
            : extents[li - 1].Descent + metrics.LineGap.Raw() + extents[li].Ascent;
    return params.LineHeightScale > 0
               ? std::llround(static_cast<double>(natural) * params.LineHeightScale)
               : natural;
  };
  const std::int64_t alignWidth =
      std::max<std::int64_t>(widest, std::int64_t{params.MinWidth} * 64);
  const bool rightToLeft = params.Locale.Direction == frame::Direction::RightToLeft;
  std::int64_t baseline = 0;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const Line& line = lines[li];
    const std::span<Glyph> lineGlyphs(glyphs.data() + line.Begin, line.End - line.Begin);
    ReorderLine(lineGlyphs, std::span(levels.data() + line.Begin, line.End - line.Begin),
                paragraphLevel, items_.TrailingSpace);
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
    baseline = li == 0 ? extents[0].Ascent : baseline + step(li);
    const std::int32_t y = Saturate((baseline + 63) >> 6);
    for (Glyph& g : lineGlyphs) {
      g.X = Fixed::FromRaw(Saturate(x));
      g.Y = y;
      x += g.Advance.Raw();
    }
    if (!lineGlyphs.empty()) lineGlyphs.back().Flags |= FlagLineBreak;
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
  const std::int64_t maxWidth = std::max<std::int64_t>(params.MaxWidth, 0) * 64;
  const std::size_t maxLines =
      params.MaxLines > 0 ? static_cast<std::size_t>(params.MaxLines) : kUnlimitedLines;

  const std::uint8_t paragraphLevel =
      params.Locale.Direction == frame::Direction::RightToLeft ? 1 : 0;

  std::vector<Glyph> glyphs;
  glyphs.reserve(n + 1);
  Levels levels;
  levels.reserve(n + 1);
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
    Itemise(runes, start, contentEnd, paragraphLevel, items_);
    ShapeRange(params, cps, graphemeBefore_, items_, start, contentEnd, primary, glyphs, levels);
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
      levels.push_back(paragraphLevel);
    }
    BreakParagraph(glyphs, cps, paragraphBegin, maxWidth, runeEnd, lines);
    start = runeEnd;
  }
  if (lines.size() > maxLines) {
    Truncate(params, cps, primary, paragraphLevel, maxWidth, maxLines, glyphs, levels, lines);
  }
  Place(params, primary, paragraphLevel, lines, glyphs, levels);
  for (Glyph& g : glyphs) {
    if ((g.Flags & FlagTruncator) == 0 && !graphemeBefore_[g.Cluster]) {
      g.Flags |= FlagInsideGrapheme;
    }
    g.Cluster = g.Cluster < n ? runes[g.Cluster].Byte : static_cast<std::uint32_t>(text.size());
  }
  return glyphs;
}

}  // namespace vell::toolkit::text
