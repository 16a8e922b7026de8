// Helpers for the shaper's tests: layout parameters, a whole layout as a glyph list, widths
// and face names.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/toolkit/text/text.hpp"

namespace vell::toolkit::text::shaper_testing {

inline LayoutParams Params(int px, int maxWidth, int maxLines) {
  LayoutParams p;
  p.PxPerEm = Fixed::FromInt(px);
  p.MaxWidth = maxWidth;
  p.MaxLines = maxLines;
  return p;
}

inline std::vector<Glyph> LayOut(Shaper& shaper, const LayoutParams& params,
                                 std::string_view text) {
  shaper.Layout(params, text);
  std::vector<Glyph> glyphs;
  for (Glyph g; shaper.NextGlyph(g);) glyphs.push_back(g);
  return glyphs;
}

inline std::string_view FaceName(std::uint16_t face) { return fonts::Default()[face].Name; }

}  // namespace vell::toolkit::text::shaper_testing
