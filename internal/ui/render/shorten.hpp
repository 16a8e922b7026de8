// Shortening a laid-out line to a prefix and "...": what the status bar and
// drawTruncatedText share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/toolkit/text/text.hpp"
#include "internal/ui/unit/unit.hpp"

namespace vell::render {

// One glyph of a measured layout: the floored width of it and all glyphs before it, the
// byte offset where its cluster starts, and whether that cluster starts inside a grapheme
// an earlier cluster began (text cut there would end in half a character).
struct MeasuredGlyph {
  unit::Px cumWidthPx;
  std::uint32_t cluster;
  bool insideGrapheme = false;
};

// Walks the rest of shp's current layout; the glyphs are listed in logical order (by
// cluster), whatever order the line shows them in.
std::vector<MeasuredGlyph> measureGlyphs(toolkit::text::Shaper& shp);

// The byte offset `codePoints` code points after `start` in UTF-8 `str`, at most its end.
std::size_t Utf8Advance(std::string_view str, std::size_t start, std::size_t codePoints);

// Finds the last glyph whose cumulative width is at most `spaceForTextPx` and keeps the text
// before it, followed by "...". The cut falls where that glyph's cluster starts, moved back
// to the start of its grapheme and to a UTF-8 boundary, never past the end of `fullStr`.
// Nothing when no glyph fits.
std::optional<std::string> shortenToFit(std::string_view fullStr,
                                        const std::vector<MeasuredGlyph>& glyphs,
                                        unit::Px spaceForTextPx);

}  // namespace vell::render
