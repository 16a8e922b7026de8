// The units a screen reader walks a text by (characters, words, sentences, lines) as the
// AT-SPI text interface defines them: each unit runs from one boundary to the next, and a
// word or sentence is taken from its start (to the next one's start) or from its end.
#pragma once

#include <string>

namespace vell::toolkit::access {

enum class TextUnit { Char, WordStart, WordEnd, SentenceStart, SentenceEnd, LineStart, LineEnd };

// Offsets in code points, [Start, End).
struct TextSpan {
  int Start = 0, End = 0;
  friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// The unit that holds `offset` in `text`; the one before it; the one after it. Past either
// end of the text, or where there is no such unit, an empty span at that end.
TextSpan UnitAt(const std::u32string& text, int offset, TextUnit unit);
TextSpan UnitBefore(const std::u32string& text, int offset, TextUnit unit);
TextSpan UnitAfter(const std::u32string& text, int offset, TextUnit unit);

}  // namespace vell::toolkit::access
