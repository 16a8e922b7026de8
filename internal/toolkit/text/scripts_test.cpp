// The shaper on the world's scripts, with the real default collection: each script from
// its own face, right-to-left runs in visual order with their clusters, joining forms, line
// breaking and truncation on the logical text, line heights that cover every text face, and
// script faces that stay closed until a character of their script needs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/toolkit/text/faces.hpp"
#include "internal/toolkit/text/layout.hpp"
#include "internal/toolkit/text/text.hpp"
#include "internal/toolkit/text/text_testing.hpp"

namespace vell::toolkit::text {
namespace {

using shaper_testing::FaceName;
using shaper_testing::LayOut;
using shaper_testing::Params;

std::vector<std::uint32_t> Clusters(const std::vector<Glyph>& glyphs) {
  std::vector<std::uint32_t> clusters;
  for (const Glyph& g : glyphs) clusters.push_back(g.Cluster);
  return clusters;
}

// Every glyph starts where the one to its left ends, from 0: visual order, no gaps.
void ExpectPlacedLeftToRight(const std::vector<Glyph>& glyphs) {
  std::int32_t x = 0;
  for (const Glyph& g : glyphs) {
    EXPECT_EQ(g.X.Raw(), x) << "cluster " << g.Cluster;
    x += g.Advance.Raw();
  }
}

class ScriptsTest : public testing::Test {
 protected:
  Shaper shaper_{fonts::Default()};
};

TEST_F(ScriptsTest, EachScriptShapesFromItsOwnFace) {
  struct Case {
    std::string Text, Face;
    std::vector<std::uint32_t> Clusters;  // in visual order
  };
  const Case cases[] = {
      {"مرحبا", "NotoSansArabic-Regular", {8, 6, 4, 2, 0}},
      {"שלום", "NotoSansHebrew-Regular", {6, 4, 2, 0}},
      {"नमस्ते", "NotoSansDevanagari-Regular", {0, 3, 6, 12, 12}},
      {"সুপ্রভাত", "NotoSansBengali-Regular", {0, 0, 6, 15, 15, 21}},
      {"வணக்கம்", "NotoSansTamil-Regular", {0, 3, 6, 12, 15}},
      {"สวัสดี", "NotoSansThai-Regular", {0, 3, 3, 9, 12, 12}},
      {"Բարեւ", "NotoSansArmenian-Regular", {0, 2, 4, 6, 8}},
      {"გამარჯობა", "NotoSansGeorgian-Regular", {0, 3, 6, 9, 12, 15, 18, 21, 24}},
      {"ሰላም", "NotoSansEthiopic-Regular", {0, 3, 6}},
      {"你好", "DroidSansFallback", {0, 3}},
      {"こんにちは", "DroidSansFallback", {0, 3, 6, 9, 12}},
      {"カタカナ", "DroidSansFallback", {0, 3, 6, 9}},
      {"안녕", "DroidSansFallback", {0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Face + " " + c.Text);
    const std::vector<Glyph> glyphs = LayOut(shaper_, Params(14, 1000, 1), c.Text);
    EXPECT_EQ(Clusters(glyphs), c.Clusters);
    for (const Glyph& g : glyphs) {
      EXPECT_NE(g.ID, 0u) << "cluster " << g.Cluster;  // never .notdef
      EXPECT_EQ(FaceName(g.Face), c.Face);
    }
    ExpectPlacedLeftToRight(glyphs);
    ASSERT_FALSE(glyphs.empty());
    EXPECT_EQ(glyphs.back().Flags & FlagLineBreak, FlagLineBreak);
  }
}

TEST_F(ScriptsTest, BidiRunsComeInVisualOrder) {
  struct Case {
    std::string Name, Text;
    frame::Direction Paragraph;
    std::vector<std::uint32_t> Clusters;  // in visual order
  };
  const auto ltr = frame::Direction::LeftToRight, rtl = frame::Direction::RightToLeft;
  const Case cases[] = {
      // The extension follows the name on its right: "." between Hebrew and Latin takes
      // the paragraph's direction.
      {"hebrew with extension", "שלום.txt", ltr, {6, 4, 2, 0, 8, 9, 10, 11}},
      {"arabic with extension", "مرحبا.txt", ltr, {8, 6, 4, 2, 0, 10, 11, 12, 13}},
      // The number reads left to right inside the right-to-left run.
      {"number in hebrew",
       "שלום 2024 עולם",
       ltr,
       {20, 18, 16, 14, 13, 9, 10, 11, 12, 8, 6, 4, 2, 0}},
      {"arabic-indic digits", "ملف ١٢٣", ltr, {7, 9, 11, 6, 4, 2, 0}},
      // An emoji after a right-to-left run at the paragraph's end stays on the right; one
      // between two right-to-left words joins their run.
      {"emoji after hebrew", "abc שלום 🔍", ltr, {0, 1, 2, 3, 10, 8, 6, 4, 12, 13}},
      {"emoji inside hebrew", "שלום 🔍 עולם", ltr, {20, 18, 16, 14, 13, 9, 8, 6, 4, 2, 0}},
      {"right-to-left paragraph", "שלום abc", rtl, {9, 10, 11, 8, 6, 4, 2, 0}},
      {"latin in a right-to-left paragraph", "abc", rtl, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    LayoutParams p = Params(14, 1000, 1);
    p.Locale.Direction = c.Paragraph;
    const std::vector<Glyph> glyphs = LayOut(shaper_, p, c.Text);
    EXPECT_EQ(Clusters(glyphs), c.Clusters);
    ExpectPlacedLeftToRight(glyphs);
    for (const Glyph& g : glyphs) EXPECT_NE(g.ID, 0u) << "cluster " << g.Cluster;
    // Each glyph carries its cluster's code points, and only the line's last one ends it.
    int runes = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      runes += glyphs[i].Runes;
      EXPECT_EQ((glyphs[i].Flags & FlagLineBreak) != 0, i + 1 == glyphs.size());
    }
    EXPECT_EQ(runes, static_cast<int>(c.Clusters.size()));
  }
  // Pinned positions of one: the Hebrew word's advances, then the extension's.
  const std::vector<Glyph> glyphs = LayOut(shaper_, Params(14, 1000, 1), "שלום.txt");
  std::vector<std::int32_t> x;
  for (const Glyph& g : glyphs) x.push_back(g.X.Raw());
  EXPECT_EQ(x, (std::vector<std::int32_t>{0, 613, 874, 1342, 1996, 2236, 2559, 3033}));
  EXPECT_EQ(FaceName(glyphs[0].Face), "NotoSansHebrew-Regular");
  EXPECT_EQ(FaceName(glyphs[4].Face), "NotoSans-Regular");
  // The emoji comes from the emoji face, in colour.
  const std::vector<Glyph> emoji = LayOut(shaper_, Params(14, 1000, 1), "שלום 🔍 עולם");
  EXPECT_EQ(FaceName(emoji[5].Face), "NotoColorEmoji");
  EXPECT_NE(emoji[5].Flags & FlagColor, 0);
}

TEST_F(ScriptsTest, ArabicLettersTakeTheirJoiningForms) {
  const std::string word = "مرحبا";  // meem, reh, hah, beh, alef: 2 bytes each
  const std::vector<Glyph> joined = LayOut(shaper_, Params(14, 1000, 1), word);
  ASSERT_EQ(joined.size(), 5u);
  for (const Glyph& g : joined) {
    SCOPED_TRACE(g.Cluster);
    const std::vector<Glyph> isolated =
        LayOut(shaper_, Params(14, 1000, 1), word.substr(g.Cluster, 2));
    ASSERT_EQ(isolated.size(), 1u);
    EXPECT_NE(g.ID, isolated[0].ID);  // initial, medial or final, never the isolated form
  }
}

// Lines break in logical order: the first line holds the first word, shown right to left,
// and its trailing space goes to the paragraph's end (here the right).
TEST_F(ScriptsTest, RightToLeftTextBreaksInLogicalOrder) {
  const std::vector<Glyph> glyphs = LayOut(shaper_, Params(14, 45, 0), "אחת שתיים שלוש");
  std::vector<std::vector<std::uint32_t>> lines(1);
  for (const Glyph& g : glyphs) {
    lines.back().push_back(g.Cluster);
    if (g.Flags & FlagLineBreak) lines.emplace_back();
  }
  lines.pop_back();
  EXPECT_EQ(lines, (std::vector<std::vector<std::uint32_t>>{
                       {4, 2, 0, 6}, {15, 13, 11, 9, 7, 17}, {24, 22, 20, 18}}));
}

TEST_F(ScriptsTest, TruncationKeepsALogicalPrefixOfArabic) {
  const std::string name = "ملف_التقرير_السنوي_النهائي_للمراجعة.txt";
  const std::vector<Glyph> glyphs = LayOut(shaper_, Params(14, 120, 1), name);
  ASSERT_GE(glyphs.size(), 3u);
  // The ellipsis stands at the logical end, which in a left-to-right paragraph is the right.
  const auto truncator =
      std::max_element(glyphs.begin(), glyphs.end(), [](auto& a, auto& b) { return a.X < b.X; });
  EXPECT_EQ(truncator->Flags & FlagTruncator, FlagTruncator);
  EXPECT_EQ(truncator->Cluster, 32u);
  // Every kept cluster lies before the cut, and together they cover all of it.
  std::vector<std::uint32_t> kept;
  int runes = 0;
  for (const Glyph& g : glyphs) {
    if (g.Flags & FlagTruncator) continue;
    kept.push_back(g.Cluster);
    runes += g.Runes;
    EXPECT_LT(g.Cluster, truncator->Cluster);
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept.front(), 0u);
  EXPECT_EQ(runes, 17);  // "ملف_التقرير_السنو": 17 code points in 32 bytes
  EXPECT_LE((glyphs.back().X + glyphs.back().Advance).Raw(), 120 * 64);
}

// A line reaches as high and as low as the faces of its text: lines of Arabic or Thai sit
// further apart, Latin and symbol lines keep their spacing.
TEST_F(ScriptsTest, LineHeightsCoverEveryTextFaceOnTheLine) {
  struct Case {
    std::string Name, Text;
    std::vector<std::int32_t> Baselines;
  };
  const Case cases[] = {
      {"latin", "abc\nabc\nabc", {15, 35, 54}},
      {"symbols keep the latin spacing", "a\u2398\nb\u2398\nc", {15, 35, 54}},
      // Noto Sans Arabic rises 1.374 em and falls 0.738 em.
      {"arabic", "abc\nمرحبا\nabc", {15, 39, 64}},
      {"arabic first", "مرحبا\nabc", {20, 45}},
      // Noto Sans Thai falls 0.45 em: the line after it moves down.
      {"thai", "abc\nสวัสดี\nabc", {15, 35, 56}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::int32_t> baselines;
    for (const Glyph& g : LayOut(shaper_, Params(14, 1000, 0), c.Text)) {
      if (g.Flags & FlagLineBreak) baselines.push_back(g.Y);
    }
    EXPECT_EQ(baselines, c.Baselines);
  }
}

// The glyphs of a layout, line by line.
std::vector<std::vector<Glyph>> Lines(const std::vector<Glyph>& glyphs) {
  std::vector<std::vector<Glyph>> lines(1);
  for (const Glyph& g : glyphs) {
    lines.back().push_back(g);
    if (g.Flags & FlagLineBreak) lines.emplace_back();
  }
  lines.pop_back();
  return lines;
}

// Text at its edges: tabs and controls are ordered by the bidi classes they have as
// written (a tab separates segments, each ordered on its own, and sits at the paragraph's
// level), the white space rule at a line's end looks at every character of a cluster, and
// every cut (line wrapping, end truncation) falls between grapheme clusters even where
// HarfBuzz gives one grapheme several clusters. Visual: each line's clusters (bytes) left
// to right, "…" standing at the cluster it replaces. Kept: each line's text, from its first
// cluster in logical order to the next line's, the cut line to the "…".
TEST_F(ScriptsTest, TabsControlsAndGraphemesAtTheEdges) {
  struct Case {
    std::string Name, Text;
    int MaxWidthPx, MaxLines;
    frame::Direction Paragraph;
    std::vector<std::vector<std::uint32_t>> Visual;
    std::vector<std::string> Kept;
  };
  const auto ltr = frame::Direction::LeftToRight, rtl = frame::Direction::RightToLeft;
  const Case cases[] = {
      {"a tab between two right-to-left letters", "א\tא", 1000, 1, ltr, {{0, 2, 3}}, {"א\tא"}},
      {"a tab between arabic-indic numbers", "١\t(٢)", 1000, 1, ltr, {{0, 2, 6, 4, 3}}, {"١\t(٢)"}},
      {"tabs between hebrew words and a number",
       "שלום\t123\tעולם",
       1000,
       1,
       ltr,
       {{6, 4, 2, 0, 8, 9, 10, 11, 12, 19, 17, 15, 13}},
       {"שלום\t123\tעולם"}},
      // The space before a tab takes the paragraph's level with it.
      {"a space before a tab", "א \tב", 1000, 1, ltr, {{0, 2, 3, 4}}, {"א \tב"}},
      {"a tab in a right-to-left paragraph",
       "abc\tdef",
       1000,
       1,
       rtl,
       {{4, 5, 6, 3, 0, 1, 2}},
       {"abc\tdef"}},
      // U+0600 is an Arabic number sign (level 2 here), the letter after it right to left:
      // one grapheme, two levels, shown in the order the levels give.
      {"a prepended sign before a letter",
       "\u0600\u0628",
       1000,
       1,
       ltr,
       {{2, 0}},
       {"\u0600\u0628"}},
      {"a prepended sign and its letter are cut whole",
       "ab\u0600\u0628xyz",
       50,
       1,
       ltr,
       {{0, 1, 2}},
       {"ab"}},
      // "ab\u0600 " and "…" fit 50 px; the space is part of the sign's grapheme and stays.
      {"a prepended sign keeps its space before the truncator",
       "ab\u0600 xyz",
       50,
       1,
       ltr,
       {{0, 1, 2, 4, 5}},
       {"ab\u0600 "}},
      // Jamo that do not compose are one grapheme of several clusters: wider than the line,
      // it stays whole on a line of its own.
      {"jamo L+L", "\u1100\u1100a", 20, 0, ltr, {{0, 3}, {6}}, {"\u1100\u1100", "a"}},
      {"jamo L+LV", "\u1100\uAC00a", 20, 0, ltr, {{0, 3}, {6}}, {"\u1100\uAC00", "a"}},
      {"jamo V+V", "\u1161\u1161a", 10, 0, ltr, {{0, 3}, {6}}, {"\u1161\u1161", "a"}},
      {"jamo T+T", "\u11A8\u11A8a", 20, 0, ltr, {{0, 3}, {6}}, {"\u11A8\u11A8", "a"}},
      {"jamo L+L are cut whole", "a\u1100\u1100bcd", 40, 1, ltr, {{0, 1}}, {"a"}},
      // The line breaker allows a break after U+0600; the grapheme rules keep it with the flag.
      {"a regional-indicator pair after a prepended sign",
       "\u0600\U0001F1EB\U0001F1F7x",
       20,
       0,
       ltr,
       {{0, 2, 2}, {10}},
       {"\u0600\U0001F1EB\U0001F1F7", "x"}},
      {"a regional-indicator pair after a prepended sign is cut whole",
       "ab\u0600\U0001F1EB\U0001F1F7xyz",
       50,
       1,
       ltr,
       {{0, 1, 2}},
       {"ab"}},
      // The space carries a mark: not white space, so it stays inside the embedding's run
      // instead of moving to the paragraph's level at the line's end.
      {"a space and a mark at the end of an embedding",
       "abc \u202B\u05D0\u05D1 \u0301",
       1000,
       1,
       ltr,
       {{0, 1, 2, 3, 11, 11, 9, 7, 4}},
       {"abc \u202B\u05D0\u05D1 \u0301"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    LayoutParams p = Params(14, c.MaxWidthPx, c.MaxLines);
    p.Locale.Direction = c.Paragraph;
    const std::vector<std::vector<Glyph>> lines = Lines(LayOut(shaper_, p, c.Text));
    std::vector<std::vector<std::uint32_t>> visual;
    std::vector<std::uint32_t> starts;  // each line's first cluster in logical order
    std::uint32_t truncatorAt = static_cast<std::uint32_t>(c.Text.size());
    for (const std::vector<Glyph>& line : lines) {
      visual.push_back(Clusters(line));
      ExpectPlacedLeftToRight(line);
      std::uint32_t start = UINT32_MAX;
      for (const Glyph& g : line) {
        if (g.Flags & FlagTruncator) {
          truncatorAt = g.Cluster;
        } else {
          start = std::min(start, g.Cluster);
        }
      }
      starts.push_back(start);
    }
    EXPECT_EQ(visual, c.Visual);
    std::vector<std::string> kept;
    for (std::size_t li = 0; li < starts.size(); ++li) {
      const std::uint32_t end = li + 1 < starts.size() ? starts[li + 1] : truncatorAt;
      kept.push_back(c.Text.substr(starts[li], end - starts[li]));
    }
    EXPECT_EQ(kept, c.Kept);
  }
}

TEST(ScriptFaces, OpenOnlyForACharacterOfTheirScript) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  const FtLibrary owner(library);
  FaceSet faces(library, fonts::Default());
  Layouter layouter(faces);
  auto loadedScriptFaces = [&] {
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < faces.Size(); ++i) {
      if (faces.Role(i) == fonts::Role::Script && faces.Loaded(i)) {
        names.push_back(fonts::Default()[i].Name);
      }
    }
    return names;
  };
  const LayoutParams p = Params(14, 1000, 1);
  layouter.Lay(p, "plain name 123 \u2398 \U0001F50D.txt");
  EXPECT_EQ(loadedScriptFaces(), std::vector<std::string_view>{});
  layouter.Lay(p, "你好.txt");
  EXPECT_EQ(loadedScriptFaces(), std::vector<std::string_view>{"DroidSansFallback"});
  layouter.Lay(p, "שלום");
  EXPECT_EQ(loadedScriptFaces(),
            (std::vector<std::string_view>{"NotoSansHebrew-Regular", "DroidSansFallback"}));
}

}  // namespace
}  // namespace vell::toolkit::text
