// UTF-8 decoding with U+FFFD for malformed input.
#include "internal/toolkit/text/utf8.hpp"

namespace vell::toolkit::text {
namespace {

// Decodes the sequence at text[i] into `out` and returns its length. A malformed sequence
// gives U+FFFD and the length of its maximal well-formed prefix (at least 1), so a cut
// sequence is one replacement and the byte that broke it starts afresh.
int DecodeOne(std::string_view text, std::size_t i, char32_t& out) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  out = kReplacement;
  if (lead < 0x80) {
    out = lead;
    return 1;
  }
  int length = 0;
  unsigned char secondMin = 0x80, secondMax = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondMin = 0xA0;  // no overlong forms
    if (lead == 0xED) secondMax = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondMin = 0x90;  // no overlong forms
    if (lead == 0xF4) secondMax = 0x8F;  // nothing past U+10FFFF
  } else {
    return 1;
  }
  char32_t cp = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if (i + k >= text.size()) return k;
    const unsigned char c = byte(i + k);
    const unsigned char min = k == 1 ? secondMin : 0x80, max = k == 1 ? secondMax : 0xBF;
    if (c < min || c > max) return k;
    cp = (cp << 6) | (c & 0x3F);
  }
  out = cp;
  return length;
}

}  // namespace

std::vector<Rune> DecodeUtf8(std::string_view text) {
  std::vector<Rune> runes;
  runes.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const int length = DecodeOne(text, i, cp);
    runes.push_back(Rune{cp, static_cast<std::uint32_t>(i)});
    i += static_cast<std::size_t>(length);
  }
  return runes;
}

}  // namespace vell::toolkit::text
