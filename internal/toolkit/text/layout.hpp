// Laying out a text: font itemisation with fallback, HarfBuzz shaping, ICU line breaking,
// truncation at the line limit, alignment and line positions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/toolkit/text/faces.hpp"
#include "internal/toolkit/text/handles.hpp"
#include "internal/toolkit/text/text.hpp"
#include "internal/toolkit/text/utf8.hpp"

namespace vell::toolkit::text {

class Layouter {
 public:
  explicit Layouter(FaceSet& faces);

  // The glyphs of `text` laid out with `params`, lines in order, each line's glyphs from
  // left to right.
  std::vector<Glyph> Lay(const LayoutParams& params, std::string_view text);

 private:
  struct Line {
    std::size_t Begin, End;  // glyph range
    std::size_t RuneEnd;     // first rune after the line
  };
  using Flags = std::vector<std::uint8_t>;
  using CodePoints = std::vector<hb_codepoint_t>;

  void SetLocale(const std::string& language);
  // Per rune (plus one past the end): may a line break / a grapheme cluster start here.
  void FindBoundaries(const std::vector<Rune>& runes, Flags& lineBreaks, Flags& graphemes);
  std::uint16_t FaceFor(const CodePoints& cps, std::size_t begin, std::size_t end,
                        std::uint16_t primary);
  // Shapes runes [begin, end) with one face; glyph clusters are rune indices.
  void ShapeRun(const LayoutParams& params, const CodePoints& cps, std::size_t begin,
                std::size_t end, std::uint16_t face, std::vector<Glyph>& out);
  // Shapes runes [begin, end), choosing a face per grapheme cluster.
  void ShapeRange(const LayoutParams& params, const CodePoints& cps, const Flags& graphemeBefore,
                  std::size_t begin, std::size_t end, std::uint16_t primary,
                  std::vector<Glyph>& out);
  void BreakParagraph(const std::vector<Glyph>& glyphs, const CodePoints& cps, std::size_t begin,
                      std::int64_t maxWidth, std::size_t runeEnd, std::vector<Line>& lines);
  void Truncate(const LayoutParams& params, const CodePoints& cps, std::uint16_t primary,
                std::int64_t maxWidth, std::size_t maxLines, std::vector<Glyph>& glyphs,
                std::vector<Line>& lines);
  void Place(const LayoutParams& params, std::uint16_t primary, const std::vector<Line>& lines,
             std::vector<Glyph>& glyphs);

  FaceSet& faces_;
  HbBuffer buffer_;
  std::string locale_;
  BreakIterator lineBreaks_, graphemes_;
  Flags lineBreakBefore_, graphemeBefore_;  // of the text being laid out
};

}  // namespace vell::toolkit::text
