// UTF-8 decoding that never fails: malformed input becomes U+FFFD.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vell::toolkit::text {

struct Rune {
  char32_t CodePoint = 0;
  std::uint32_t Byte = 0;  // offset of its first byte in the text
};

inline constexpr char32_t kReplacement = 0xFFFD;

// The code points of `text` in order. Each maximal prefix of a malformed sequence (stray
// continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short) decodes as one
// U+FFFD, as Unicode recommends.
std::vector<Rune> DecodeUtf8(std::string_view text);

}  // namespace vell::toolkit::text
