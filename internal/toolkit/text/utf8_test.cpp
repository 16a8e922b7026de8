// UTF-8 decoding: well-formed text round-trips; each maximal malformed prefix is one U+FFFD.
#include "internal/toolkit/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vell::toolkit::text {
namespace {

struct Utf8Case {
  std::string Text;
  std::vector<char32_t> CodePoints;
  std::vector<std::uint32_t> Bytes;
};

TEST(Utf8, DecodesAndReplaces) {
  const char32_t R = kReplacement;
  const Utf8Case cases[] = {
      {"", {}, {}},
      {"ab", {'a', 'b'}, {0, 1}},
      {"\xC3\xA9\xE2\x80\xA6\xF0\x9F\x94\x8D", {0xE9, 0x2026, 0x1F50D}, {0, 2, 5}},
      {"a\xFF"
       "b",
       {'a', R, 'b'},
       {0, 1, 2}},
      {"\xE2\x82", {R}, {0}},  // cut short at the end: one replacement
      {"\xE2\x82"
       "a",
       {R, 'a'},
       {0, 2}},                                          // cut short before ASCII
      {"\x80\x80", {R, R}, {0, 1}},                      // stray continuation bytes
      {"\xC0\xAF", {R, R}, {0, 1}},                      // overlong '/'
      {"\xE0\x80\x80", {R, R, R}, {0, 1, 2}},            // overlong, caught at the second byte
      {"\xED\xA0\x80", {R, R, R}, {0, 1, 2}},            // a surrogate
      {"\xF4\x90\x80\x80", {R, R, R, R}, {0, 1, 2, 3}},  // past U+10FFFF
      {"\xF0\x9F\x94", {R}, {0}},
      {std::string("a\0b", 3), {'a', 0, 'b'}, {0, 1, 2}},
  };
  for (const Utf8Case& c : cases) {
    std::vector<char32_t> cps;
    std::vector<std::uint32_t> bytes;
    for (const Rune& r : DecodeUtf8(c.Text)) {
      cps.push_back(r.CodePoint);
      bytes.push_back(r.Byte);
    }
    EXPECT_EQ(cps, c.CodePoints) << testing::PrintToString(c.Text);
    EXPECT_EQ(bytes, c.Bytes) << testing::PrintToString(c.Text);
  }
}

}  // namespace
}  // namespace vell::toolkit::text
