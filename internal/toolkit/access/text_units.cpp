// Text units from the boundaries of each kind, found with GLib's character classes.
#include "internal/toolkit/access/text_units.hpp"

#include <glib.h>

#include <algorithm>
#include <vector>

namespace vell::toolkit::access {

namespace {

bool IsWordChar(char32_t c) { return g_unichar_isalnum(c) != 0; }
bool IsSpace(char32_t c) { return g_unichar_isspace(c) != 0; }
bool EndsSentence(char32_t c) { return c == U'.' || c == U'!' || c == U'?'; }

// Every boundary of `unit` in `text`, in order, from 0 to its length.
std::vector<int> Boundaries(const std::u32string& text, TextUnit unit) {
  const int n = static_cast<int>(text.size());
  std::vector<int> at = {0};
  auto add = [&](int i) {
    if (i > at.back() && i < n) at.push_back(i);
  };
  for (int i = 1; i <= n; ++i) {
    const char32_t before = text[static_cast<std::size_t>(i - 1)];
    const bool end = i == n;
    const char32_t here = end ? U' ' : text[static_cast<std::size_t>(i)];
    switch (unit) {
      case TextUnit::Char:
        add(i);
        break;
      case TextUnit::WordStart:
        if (!end && IsWordChar(here) && !IsWordChar(before)) add(i);
        break;
      case TextUnit::WordEnd:
        if (IsWordChar(before) && !IsWordChar(here)) add(i);
        break;
      case TextUnit::SentenceStart:
        // The first character after a sentence's end mark and the spaces that follow it.
        if (!end && !IsSpace(here) && IsSpace(before)) {
          int j = i - 1;
          while (j > 0 && IsSpace(text[static_cast<std::size_t>(j)])) --j;
          if (EndsSentence(text[static_cast<std::size_t>(j)])) add(i);
        }
        break;
      case TextUnit::SentenceEnd:
        if (EndsSentence(before) && IsSpace(here)) add(i);
        break;
      case TextUnit::LineStart:
        if (before == U'\n') add(i);
        break;
      case TextUnit::LineEnd:
        if (!end && here == U'\n') add(i);
        break;
    }
  }
  if (n > 0) at.push_back(n);
  return at;
}

// The index k of the unit [at[k], at[k+1]) that holds `offset`; -1 before the text, the
// number of units past it.
int UnitIndex(const std::vector<int>& at, int offset) {
  if (offset < 0) return -1;
  const auto upper = std::upper_bound(at.begin(), at.end(), offset);
  return static_cast<int>(upper - at.begin()) - 1;
}

TextSpan Unit(const std::vector<int>& at, int k, int length) {
  if (k < 0) return {0, 0};
  if (k + 1 >= static_cast<int>(at.size())) return {length, length};
  return {at[static_cast<std::size_t>(k)], at[static_cast<std::size_t>(k + 1)]};
}

}  // namespace

TextSpan UnitAt(const std::u32string& text, int offset, TextUnit unit) {
  const int n = static_cast<int>(text.size());
  const std::vector<int> at = Boundaries(text, unit);
  // At the very end, the last unit, except for characters: there is none there.
  if (offset == n && unit != TextUnit::Char && n > 0) return Unit(at, UnitIndex(at, n - 1), n);
  return Unit(at, UnitIndex(at, offset), n);
}

TextSpan UnitBefore(const std::u32string& text, int offset, TextUnit unit) {
  const int n = static_cast<int>(text.size());
  const std::vector<int> at = Boundaries(text, unit);
  // Past the end, the unit before is the last one.
  const int k = UnitIndex(at, std::min(offset, n));
  return k <= 0 ? TextSpan{0, 0} : Unit(at, k - 1, n);
}

TextSpan UnitAfter(const std::u32string& text, int offset, TextUnit unit) {
  const int n = static_cast<int>(text.size());
  const std::vector<int> at = Boundaries(text, unit);
  if (offset >= n) return {n, n};
  return Unit(at, UnitIndex(at, std::max(offset, 0)) + 1, n);
}

}  // namespace vell::toolkit::access
