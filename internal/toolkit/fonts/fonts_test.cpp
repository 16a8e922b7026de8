// The default collection: every face the text shaper selects by is present, carries font
// data, and the fallbacks come in their trying order.
#include "internal/toolkit/fonts/fonts.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace vell::toolkit::fonts {
namespace {

// Each match adds 1, so a result of 1 rules out both a missing face and a duplicate.
int CountPrimary(const Collection& c, std::string_view typeface, Style style, Weight weight) {
  int n = 0;
  for (const Face& f : c) {
    n +=
        f.Role == Role::Primary && f.Typeface == typeface && f.Style == style && f.Weight == weight;
  }
  return n;
}

TEST(Fonts, DefaultHoldsEachPrimaryFaceOnce) {
  const Collection& c = Default();
  for (Style s : {Style::Regular, Style::Italic}) {
    // The proportional family has all six combinations of style and weight; the monospace one has
    // no Medium, so its loop leaves that out.
    for (Weight w : {Weight::Normal, Weight::Medium, Weight::Bold}) {
      EXPECT_EQ(CountPrimary(c, "", s, w), 1) << int(s) << " " << int(w);
    }
    for (Weight w : {Weight::Normal, Weight::Bold}) {
      EXPECT_EQ(CountPrimary(c, "monospace", s, w), 1) << int(s) << " " << int(w);
    }
  }
  // Small caps come upright only, in two weights.
  EXPECT_EQ(CountPrimary(c, "smallcaps", Style::Regular, Weight::Normal), 1);
  EXPECT_EQ(CountPrimary(c, "smallcaps", Style::Regular, Weight::Bold), 1);
  for (const Face& f : c) {
    if (f.Typeface == "smallcaps") {
      EXPECT_EQ(f.Features, "smcp");
    }
  }
}

TEST(Fonts, FallbacksInOrderAndDataIsTrueType) {
  const Collection& c = Default();
  std::vector<std::string_view> others;
  for (const Face& f : c) {
    // This must stop the test before four bytes are compared below.
    ASSERT_GE(f.Data.size(), 4u) << f.Name;
    const std::byte* d = f.Data.data();
    // A TrueType file opens with one of these two tags. memcmp is needed because the first
    // contains zero bytes, where a string comparison would stop.
    EXPECT_TRUE(std::memcmp(d, "\0\1\0\0", 4) == 0 || std::memcmp(d, "true", 4) == 0) << f.Name;
    // Collected in collection order, which is the order they are tried in.
    if (f.Role != Role::Primary) others.push_back(f.Name);
  }
  EXPECT_EQ(others, (std::vector<std::string_view>{
                        "NotoSansArabic-Regular", "NotoSansHebrew-Regular",
                        "NotoSansDevanagari-Regular", "NotoSansBengali-Regular",
                        "NotoSansTamil-Regular", "NotoSansThai-Regular", "NotoSansArmenian-Regular",
                        "NotoSansGeorgian-Regular", "NotoSansEthiopic-Regular", "DroidSansFallback",
                        "NotoSansSymbols-Regular", "NotoSansSymbols2-Regular", "NotoColorEmoji"}));
  // Script faces say which scripts they serve; no other face does.
  for (const Face& f : c) EXPECT_EQ(f.Role == Role::Script, !f.Scripts.empty()) << f.Name;
  // Default builds its collection once, so every call gives the same object and references to it
  // stay valid.
  EXPECT_EQ(&Default(), &c);
}

}  // namespace
}  // namespace vell::toolkit::fonts
