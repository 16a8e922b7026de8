// Laying out a text: itemisation by script, bidi level and font (with fallback), HarfBuzz
// shaping, ICU line breaking, truncation at the line limit, visual reordering, alignment
// and line positions.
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

  // The glyphs of `text` laid out with `params`, lines in order, each line's glyphs in
  // visual order from left to right.
  std::vector<Glyph> Lay(const LayoutParams& params, std::string_view text);

 private:
  struct Line {
    std::size_t Begin, End;  // glyph range
    std::size_t RuneEnd;     // first rune after the line
  };
  using Flags = std::vector<std::uint8_t>;
  using CodePoints = std::vector<hb_codepoint_t>;
  using Levels = std::vector<std::uint8_t>;  // bidi embedding levels, per glyph
  // Per rune of a text, from its characters as written (controls too, before they shape as
  // spaces): its bidi level; its script, where common and inherited characters (spaces,
  // digits, marks) take the script of their neighbours; whether its bidi class is one that
  // a line's end resets to the paragraph's level (white space, formatting characters); and
  // whether it is a mark or a joiner, which stays in the run of what it follows.
  struct Items {
    std::vector<std::uint8_t> Level;
    std::vector<UScriptCode> Script;
    Flags TrailingSpace, Follows;
  };

  void SetLocale(const std::string& language);
  // Per rune (plus one past the end): may a line break / a grapheme cluster start here.
  void FindBoundaries(const std::vector<Rune>& runes, Flags& lineBreaks, Flags& graphemes);
  // Fills `items` for the paragraph of runes [begin, end).
  void Itemise(const std::vector<Rune>& runes, std::size_t begin, std::size_t end,
               std::uint8_t paragraphLevel, Items& items);
  std::uint16_t FaceFor(const CodePoints& cps, std::size_t begin, std::size_t end,
                        std::uint16_t primary);
  // Shapes runes [begin, end) with one face, script and direction; glyph clusters are rune
  // indices and the glyphs come in logical order (a right-to-left run is stored reversed).
  void ShapeRun(const LayoutParams& params, const CodePoints& cps, std::size_t begin,
                std::size_t end, std::uint16_t face, std::uint8_t level, UScriptCode script,
                std::vector<Glyph>& out, Levels& outLevels);
  // Shapes runes [begin, end), choosing a face per grapheme cluster and splitting runs
  // where the face, the bidi level or the script changes (the level may change inside a
  // grapheme, before a character that is not a mark or a joiner).
  void ShapeRange(const LayoutParams& params, const CodePoints& cps, const Flags& graphemeBefore,
                  const Items& items, std::size_t begin, std::size_t end, std::uint16_t primary,
                  std::vector<Glyph>& out, Levels& outLevels);
  // Does glyph `i` start a grapheme cluster / is it a space that is a grapheme of its own?
  bool StartsGrapheme(const std::vector<Glyph>& glyphs, std::size_t i) const;
  bool IsLoneSpace(const CodePoints& cps, const Glyph& g) const;
  void BreakParagraph(const std::vector<Glyph>& glyphs, const CodePoints& cps, std::size_t begin,
                      std::int64_t maxWidth, std::size_t runeEnd, std::vector<Line>& lines);
  void Truncate(const LayoutParams& params, const CodePoints& cps, std::uint16_t primary,
                std::uint8_t paragraphLevel, std::int64_t maxWidth, std::size_t maxLines,
                std::vector<Glyph>& glyphs, Levels& levels, std::vector<Line>& lines);
  // Reorders each line visually, then gives every glyph its X and Y.
  void Place(const LayoutParams& params, std::uint16_t primary, std::uint8_t paragraphLevel,
             const std::vector<Line>& lines, std::vector<Glyph>& glyphs, Levels& levels);

  FaceSet& faces_;
  HbBuffer buffer_;
  Bidi bidi_;
  std::string locale_;
  BreakIterator lineBreaks_, graphemes_;
  Flags lineBreakBefore_, graphemeBefore_;  // of the text being laid out
  Items items_;                             // of the text being laid out
};

}  // namespace vell::toolkit::text
