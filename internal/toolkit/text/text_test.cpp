// The shaper on the real default collection: golden layouts (glyph positions, advances,
// clusters, line breaks, widths), font choice and fallback, truncation, outlines, colour
// bitmaps and the caches.
#include "internal/toolkit/text/text.hpp"
#include "internal/toolkit/text/text_testing.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/toolkit/text/allocation_counter_test.hpp"

namespace vell::toolkit::text {
namespace {

using shaper_testing::FaceName;
using shaper_testing::LayOut;
using shaper_testing::Params;

const std::string kLongName =
    "very_long_filename_that_does_not_fit_on_a_single_line_and_it_just_keeps_on_going_and_"
    "going_and_going_and_going_and_going.txt";

std::int32_t WidthPx(const std::vector<Glyph>& glyphs) {
  std::int32_t raw = 0;
  for (const Glyph& g : glyphs) raw += g.Advance.Raw();
  return raw >> 6;
}

class ShaperTest : public testing::Test {
 protected:
  Shaper shaper_{fonts::Default()};
};

struct Golden {
  std::string Name, Text;
  LayoutParams Params;
  std::vector<std::int32_t> X, Advance, Y;  // 26.6, 26.6, whole pixels
  std::vector<std::uint32_t> Cluster;
  std::vector<std::size_t> LineBreaks;  // indices of glyphs flagged FlagLineBreak
  std::int32_t WidthPx;
};

LayoutParams WithTypeface(LayoutParams p, std::string typeface) {
  p.Font.Typeface = std::move(typeface);
  return p;
}

LayoutParams Centred(LayoutParams p, int minWidth) {
  p.MinWidth = minWidth;
  p.Alignment = Alignment::Middle;
  return p;
}

// Computed once with the compiled-in fonts. Hand checks: DejaVu Sans Mono advances are
// 1233 of 2048 units, 1233 * 14 * 64 / 2048 = 539.4 -> 539; Noto Sans U+FFFD is 1000 of
// 1000 units, 14 px = 896; Noto Sans ascends 1069/1000 (15 px at 14 px, rounded up) with a
// line height of (1069 + 293) / 1000 em, so lines sit at 15, 35, 54, 73.
TEST_F(ShaperTest, GoldenLayouts) {
  const Golden cases[] = {
      {"plain ascii",
       "Hi there",
       Params(14, 1000, 1),
       {0, 664, 895, 1128, 1451, 2005, 2510, 2862},
       {664, 231, 233, 323, 554, 505, 352, 505},
       {15, 15, 15, 15, 15, 15, 15, 15},
       {0, 1, 2, 3, 4, 5, 6, 7},
       {7},
       52},
      {"monospace",
       "iiii",
       WithTypeface(Params(14, 1000, 1), "monospace"),
       {0, 539, 1078, 1617},
       {539, 539, 539, 539},
       {13, 13, 13, 13},
       {0, 1, 2, 3},
       {3},
       33},
      // "fi" is one ligature; "second" is cut and the truncator takes the newline's place.
      {"two lines, one allowed",
       "first\nsecond",
       Params(14, 1000, 1),
       {0, 539, 909, 1338, 1661},
       {539, 370, 429, 323, 709},
       {15, 15, 15, 15, 15},
       {0, 2, 3, 4, 5},
       {4},
       37},
      // Breaks after "go ", then inside the word that is wider than a line by itself.
      {"word wider than the line",
       "go extraordinary",
       Params(14, 40, 0),
       {0, 551, 1093, 0, 487, 961, 1284, 1636, 0, 542, 894, 1445, 1676, 0, 503, 873},
       {551, 542, 233, 487, 474, 323, 352, 503, 542, 352, 551, 231, 554, 503, 370, 457},
       {15, 15, 15, 35, 35, 35, 35, 35, 54, 54, 54, 54, 54, 73, 73, 73},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       {2, 7, 12, 15},
       109},
      // Each hard newline keeps a zero-width glyph, so the empty line has one too.
      {"hard newlines",
       "a\n\nb",
       Params(14, 1000, 0),
       {0, 503, 0, 0},
       {503, 0, 0, 551},
       {15, 15, 35, 54},
       {0, 1, 2, 3},
       {1, 2, 3},
       16},
      // A tab shapes as a space; CR LF is one hard break.
      {"tab and crlf",
       "a\tb\r\nc",
       Params(14, 1000, 0),
       {0, 503, 736, 1287, 0},
       {503, 233, 551, 0, 430},
       {15, 15, 15, 15, 35},
       {0, 1, 2, 3, 5},
       {3, 4},
       26},
      // 0xFF and the cut-short sequence E2 82 each become one U+FFFD.
      {"invalid utf-8",
       "a\xFF"
       "b\xE2\x82",
       Params(14, 1000, 0),
       {0, 503, 1399, 1950},
       {503, 896, 551, 896},
       {15, 15, 15, 15},
       {0, 1, 2, 3},
       {3},
       44},
      {"centred within the minimum width",
       "Hi",
       Centred(Params(14, 1000, 1), 100),
       {(6400 - 895) / 2, (6400 - 895) / 2 + 664},
       {664, 231},
       {15, 15},
       {0, 1},
       {1},
       13},
      {"empty", "", Params(14, 1000, 1), {}, {}, {}, {}, {}, 0},
  };
  for (const Golden& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<Glyph> glyphs = LayOut(shaper_, c.Params, c.Text);
    std::vector<std::int32_t> x, advance, y;
    std::vector<std::uint32_t> cluster;
    std::vector<std::size_t> breaks;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      x.push_back(glyphs[i].X.Raw());
      advance.push_back(glyphs[i].Advance.Raw());
      y.push_back(glyphs[i].Y);
      cluster.push_back(glyphs[i].Cluster);
      if (glyphs[i].Flags & FlagLineBreak) breaks.push_back(i);
      EXPECT_EQ(glyphs[i].PxPerEm, c.Params.PxPerEm);
    }
    EXPECT_EQ(x, c.X);
    EXPECT_EQ(advance, c.Advance);
    EXPECT_EQ(y, c.Y);
    EXPECT_EQ(cluster, c.Cluster);
    EXPECT_EQ(breaks, c.LineBreaks);
    EXPECT_EQ(WidthPx(glyphs), c.WidthPx);
  }
}

TEST_F(ShaperTest, OverlongLineIsCutAndEndsInEllipsis) {
  const std::string text = kLongName + kLongName;  // one 248-character word, ~1750 px
  const std::vector<Glyph> glyphs = LayOut(shaper_, Params(14, 1000, 1), text);
  ASSERT_EQ(glyphs.size(), 138u);
  EXPECT_EQ(WidthPx(glyphs), 987);  // includes the ellipsis, and fits 1000
  const Glyph& last = glyphs.back();
  EXPECT_EQ(last.Flags, FlagTruncator | FlagLineBreak);
  EXPECT_EQ(FaceName(last.Face), "NotoSans-Regular");
  EXPECT_EQ(last.ID, 527u);  // U+2026 in Noto Sans
  // Truncator glyph: the cluster where the cut text starts, standing for all that was cut;
  // the kept glyphs ("fi" is a ligature of two runes) cover the text before it.
  const Glyph& kept = glyphs[glyphs.size() - 2];
  EXPECT_EQ(last.Cluster, 140u);
  EXPECT_EQ(last.Cluster, kept.Cluster + kept.Runes);
  EXPECT_EQ(last.Runes, text.size() - last.Cluster);
  std::size_t runes = 0;
  for (std::size_t i = 0; i + 1 < glyphs.size(); ++i) {
    EXPECT_EQ(glyphs[i].Cluster, runes);
    runes += glyphs[i].Runes;
    EXPECT_EQ(glyphs[i].Flags & (FlagTruncator | FlagLineBreak), 0);
  }
  // One more character would not fit together with the ellipsis.
  std::int32_t keptRaw = last.X.Raw();
  const std::vector<Glyph> next = LayOut(shaper_, Params(14, 1000, 1), text.substr(last.Cluster, 1));
  EXPECT_GT(keptRaw + next[0].Advance.Raw() + last.Advance.Raw(), 1000 * 64);
}

TEST_F(ShaperTest, TruncatesTheLastAllowedLineAndCustomTruncator) {
  LayoutParams p = Params(14, 1000, 2);
  p.Truncator = "..";
  const std::vector<Glyph> glyphs = LayOut(shaper_, p, "one\ntwo\nthree");
  ASSERT_EQ(glyphs.size(), 9u);  // "one", newline, "two", "..", no "three"
  EXPECT_EQ(glyphs[3].Flags, FlagNewline | FlagLineBreak);
  EXPECT_EQ(glyphs[7].Flags, FlagTruncator);
  EXPECT_EQ(glyphs[8].Flags, FlagTruncator | FlagLineBreak);
  EXPECT_EQ(glyphs[7].Cluster, 7u);                 // the second newline
  EXPECT_EQ(glyphs[7].Runes + glyphs[8].Runes, 6);  // "\nthree"
  EXPECT_EQ(glyphs[8].Y, 35);
}

TEST_F(ShaperTest, SymbolsAndEmojiComeFromTheirFallbackFaces) {
  struct Case {
    std::string Text, Face;
    bool Color;
  };
  const Case cases[] = {
      {"\u2398", "NotoSansSymbols-Regular", false},   // ⎘
      {"\u26A0", "NotoSansSymbols2-Regular", false},  // ⚠, text presentation
      {"\U0001F50D", "NotoColorEmoji", true},         // 🔍, emoji presentation
      {"\u26A0\uFE0F", "NotoColorEmoji", true},       // ⚠ asking for emoji presentation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Face);
    const std::vector<Glyph> glyphs = LayOut(shaper_, Params(14, 1000, 1), c.Text);
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_NE(glyphs[0].ID, 0u);
    EXPECT_EQ(FaceName(glyphs[0].Face), c.Face);
    EXPECT_EQ((glyphs[0].Flags & FlagColor) != 0, c.Color);
    EXPECT_GT(glyphs[0].Advance.Raw(), 0);
    EXPECT_EQ(glyphs[0].Runes, c.Text == "\u26A0\uFE0F" ? 2 : 1);
  }
  // Mixed text: clusters are byte offsets; the runes add up to the code points.
  const std::vector<Glyph> glyphs = LayOut(shaper_, Params(14, 1000, 1), "x\u2398\U0001F50D\u00E9");
  ASSERT_EQ(glyphs.size(), 4u);
  EXPECT_EQ(glyphs[1].Cluster, 1u);
  EXPECT_EQ(glyphs[2].Cluster, 4u);
  EXPECT_EQ(glyphs[3].Cluster, 8u);
  EXPECT_EQ(FaceName(glyphs[3].Face), "NotoSans-Regular");
}

TEST_F(ShaperTest, PrimaryFaceIsTheNearestToTheFont) {
  struct Case {
    std::string Typeface;
    fonts::Style Style;
    fonts::Weight Weight;
    std::string Face;
  };
  const Case cases[] = {
      {"", fonts::Style::Regular, fonts::Weight::Normal, "NotoSans-Regular"},
      {"", fonts::Style::Italic, fonts::Weight::Medium, "NotoSans-MediumItalic"},
      {"", fonts::Style::Regular, fonts::Weight::Bold, "NotoSans-Bold"},
      {"monospace", fonts::Style::Italic, fonts::Weight::Bold, "DejaVuSansMono-BoldOblique"},
      {"monospace", fonts::Style::Regular, fonts::Weight::Medium, "DejaVuSansMono"},
      {"smallcaps", fonts::Style::Italic, fonts::Weight::Bold, "NotoSans-Bold"},
      {"no such family", fonts::Style::Italic, fonts::Weight::Normal, "NotoSans-Italic"},
  };
  for (const Case& c : cases) {
    LayoutParams p = Params(14, 1000, 1);
    p.Font = fonts::Font{c.Typeface, c.Style, c.Weight};
    const std::vector<Glyph> glyphs = LayOut(shaper_, p, "a");
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_EQ(FaceName(glyphs[0].Face), c.Face) << c.Typeface;
  }
}

TEST_F(ShaperTest, SmallCapsSubstituteLowercase) {
  LayoutParams p = Params(14, 1000, 1);
  const std::vector<Glyph> plain = LayOut(shaper_, p, "aA");
  p.Font.Typeface = "smallcaps";
  const std::vector<Glyph> caps = LayOut(shaper_, p, "aA");
  ASSERT_EQ(plain.size(), 2u);
  ASSERT_EQ(caps.size(), 2u);
  EXPECT_NE(caps[0].ID, plain[0].ID);  // a small-cap a
  EXPECT_EQ(caps[1].ID, plain[1].ID);  // capitals stay
}

TEST_F(ShaperTest, ArbitraryBytesNeverBreakTheLayout) {
  std::srand(7);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(static_cast<std::size_t>(std::rand() % 24), '\0');
    for (char& b : bytes) b = static_cast<char>(std::rand() % 256);
    const std::vector<Glyph> glyphs = LayOut(shaper_, Params(14, 30, 2), bytes);
    int runes = 0;
    for (const Glyph& g : glyphs) {
      EXPECT_LE(g.Cluster, bytes.size());
      runes += g.Runes;
    }
    EXPECT_EQ(glyphs.empty(), bytes.empty());
    EXPECT_LE(runes, static_cast<int>(bytes.size()));
  }
}

// The cut line keeps every cluster that fits, not only the words that fit whole.
TEST_F(ShaperTest, CutLineEndsMidWordWithWhatFits) {
  const std::string text = "Hi " + std::string(400, 'W');
  const std::vector<Glyph> glyphs = LayOut(shaper_, Params(14, 1000, 1), text);
  ASSERT_GE(glyphs.size(), 4u);
  std::string kept;
  for (std::size_t i = 0; i + 1 < glyphs.size(); ++i) kept += text.substr(glyphs[i].Cluster, 1);
  EXPECT_EQ(kept, "Hi " + std::string(74, 'W'));
  EXPECT_EQ(glyphs.back().Flags, FlagTruncator | FlagLineBreak);
  EXPECT_EQ(glyphs.back().Cluster, 77u);
  EXPECT_EQ(WidthPx(glyphs), 991);
  // One more "W" would not fit together with the ellipsis.
  EXPECT_GT(glyphs.back().X.Raw() + glyphs[3].Advance.Raw() + glyphs.back().Advance.Raw(),
            1000 * 64);
}

// No room at all: one line of zero width holds only the truncator.
TEST_F(ShaperTest, ZeroWidthLeavesOnlyTheTruncator) {
  for (int maxWidth : {0, -5}) {
    const std::vector<Glyph> glyphs = LayOut(shaper_, Params(14, maxWidth, 1), "abc def");
    ASSERT_EQ(glyphs.size(), 1u) << maxWidth;
    EXPECT_NE(glyphs[0].Flags & FlagTruncator, 0);
    EXPECT_NE(glyphs[0].Flags & FlagLineBreak, 0);
  }
}

TEST_F(ShaperTest, AbsurdSizesAreClampedAndPositionsSaturate) {
  LayoutParams huge = Params(0, INT32_MAX, 1);
  huge.PxPerEm = Fixed::FromRaw(std::numeric_limits<std::int32_t>::max());
  const std::vector<Glyph> glyphs = LayOut(shaper_, huge, std::string(40000, 'W') + "\U0001F50D");
  ASSERT_EQ(glyphs.size(), 40001u);
  EXPECT_EQ(glyphs[0].PxPerEm, Fixed::FromInt(1024));
  EXPECT_EQ(glyphs.back().X.Raw(), std::numeric_limits<std::int32_t>::max());
  for (std::size_t i = 1; i < glyphs.size(); ++i) ASSERT_GE(glyphs[i].X, glyphs[i - 1].X);
  const ops::Path path = shaper_.Shape(glyphs);
  ASSERT_EQ(path.Parts().size(), 40000u);
  EXPECT_GT(path.Parts().back().Offset.X, 3.0e7f);
  const ops::Call bitmaps = shaper_.Bitmaps(std::span(glyphs).last(1));
  EXPECT_FALSE(bitmaps.Empty());

  LayoutParams negative = Params(0, INT32_MAX, 1);
  negative.PxPerEm = Fixed::FromInt(-14);
  for (const Glyph& g : LayOut(shaper_, negative, "ab")) EXPECT_EQ(g.Advance, Fixed());
}

TEST_F(ShaperTest, ShapeGivesOneOutlinePerGlyphFromTheFirstOrigin) {
  const std::vector<Glyph> glyphs = LayOut(shaper_, Params(14, 1000, 1), "Hi there");
  const std::span<const Glyph> run = std::span(glyphs).subspan(3);  // "there"
  const ops::Path path = shaper_.Shape(run);
  ASSERT_EQ(path.Parts().size(), 5u);
  for (std::size_t i = 0; i < run.size(); ++i) {
    const ops::PathPart& part = path.Parts()[i];
    EXPECT_FLOAT_EQ(part.Offset.X, (run[i].X - run[0].X).ToFloat());
    EXPECT_FLOAT_EQ(part.Offset.Y, 0);
    ASSERT_TRUE(part.Shape);
    EXPECT_GT(part.Shape->BoundsMax().X, part.Shape->BoundsMin().X);
    EXPECT_LT(part.Shape->BoundsMin().Y, -5);  // glyphs rise above the baseline (y down)
  }
  // Both e's share one cached outline; the space of the whole line contributes none.
  EXPECT_EQ(path.Parts()[2].Shape, path.Parts()[4].Shape);
  EXPECT_EQ(shaper_.Shape(glyphs).Parts().size(), 7u);
  EXPECT_TRUE(shaper_.Shape({}).Empty());
}

TEST_F(ShaperTest, ShapeIgnoresYAndSkipsColourGlyphs) {
  const std::vector<Glyph> glyphs = LayOut(shaper_, Params(14, 25, 0), "go far");
  ASSERT_EQ(glyphs.size(), 6u);
  ASSERT_EQ(glyphs[3].Y, 35);
  const ops::Path secondLine = shaper_.Shape(std::span(glyphs).subspan(3));
  ASSERT_EQ(secondLine.Parts().size(), 3u);
  EXPECT_FLOAT_EQ(secondLine.Parts()[0].Offset.Y, 0);

  const std::vector<Glyph> emoji = LayOut(shaper_, Params(14, 1000, 1), "a\U0001F50D");
  EXPECT_EQ(shaper_.Shape(emoji).Parts().size(), 1u);
}

TEST_F(ShaperTest, BitmapsDrawOnlyColourGlyphsInColour) {
  EXPECT_TRUE(shaper_.Bitmaps(LayOut(shaper_, Params(14, 1000, 1), "Hi \u2398")).Empty());

  const std::vector<Glyph> glyphs = LayOut(shaper_, Params(14, 1000, 1), "a\U0001F50D");
  ASSERT_EQ(glyphs.size(), 2u);
  const ops::Call call = shaper_.Bitmaps(glyphs);
  ASSERT_FALSE(call.Empty());
  ASSERT_NE(call.List(), nullptr);
  const std::span<const ops::Op> ops =
      call.List()->Ops().subspan(call.Begin(), call.End() - call.Begin());
  ASSERT_EQ(ops.size(), 4u);
  const auto* offset = std::get_if<ops::PushTransform>(&ops[0]);
  const auto* image = std::get_if<ops::SetImage>(&ops[1]);
  ASSERT_NE(offset, nullptr);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(std::holds_alternative<ops::Paint>(ops[2]));
  EXPECT_TRUE(std::holds_alternative<ops::PopTransform>(ops[3]));
  // Placed after the 'a', its top above the baseline; about an em tall at 14 px.
  EXPECT_GE(offset->Offset.X, (glyphs[1].X - glyphs[0].X).ToFloat() - 1);
  EXPECT_LT(offset->Offset.Y, -8);
  const image::Image& img = *image->Image;
  EXPECT_GE(img.Height, 12);
  EXPECT_LE(img.Height, 18);
  int colourful = 0;
  for (int y = 0; y < img.Height; ++y) {
    for (int x = 0; x < img.Width; ++x) {
      const std::uint8_t* p = img.At(x, y);
      colourful += p[3] > 128 && (std::abs(p[0] - p[1]) > 40 || std::abs(p[1] - p[2]) > 40);
    }
  }
  EXPECT_GT(colourful, 10);
}

TEST_F(ShaperTest, CachesAnswerRepeatedRequests) {
  const LayoutParams p = Params(14, 1000, 1);
  const std::vector<Glyph> first = LayOut(shaper_, p, kLongName);
  const Shaper::CacheStats before = shaper_.Stats();
  const std::vector<Glyph> second = LayOut(shaper_, p, kLongName);
  EXPECT_EQ(shaper_.Stats().LayoutHits, before.LayoutHits + 1);
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].ID, second[i].ID);
    EXPECT_EQ(first[i].X, second[i].X);
    EXPECT_EQ(first[i].Flags, second[i].Flags);
  }
  LayOut(shaper_, Params(15, 1000, 1), kLongName);  // other parameters: laid out afresh
  EXPECT_EQ(shaper_.Stats().LayoutMisses, before.LayoutMisses + 1);

  const ops::Path path = shaper_.Shape(first);
  EXPECT_EQ(shaper_.Shape(second).Parts().data(), path.Parts().data());
  EXPECT_EQ(shaper_.Stats().PathHits, before.PathHits + 1);

  const std::vector<Glyph> emoji = LayOut(shaper_, p, "\U0001F50D");
  const ops::Call call = shaper_.Bitmaps(emoji);
  EXPECT_EQ(shaper_.Bitmaps(emoji).List(), call.List());
  EXPECT_EQ(shaper_.Stats().BitmapHits, before.BitmapHits + 1);

  shaper_.ClearCaches();
  LayOut(shaper_, p, kLongName);
  EXPECT_EQ(shaper_.Stats().LayoutMisses, before.LayoutMisses + 3);
}

TEST_F(ShaperTest, CachedFrameAllocatesNothing) {
  const LayoutParams p = Params(14, 1000, 1);
  const std::string text = kLongName + " \U0001F50D";
  std::vector<Glyph> glyphs = LayOut(shaper_, p, text);
  shaper_.Shape(glyphs);
  shaper_.Bitmaps(glyphs);
  const long before = test::Allocations();
  for (int frame = 0; frame < 3; ++frame) {
    shaper_.Layout(p, text);
    std::size_t n = 0;
    for (Glyph g; shaper_.NextGlyph(g);) glyphs[n++] = g;
    const ops::Path path = shaper_.Shape(glyphs);
    const ops::Call call = shaper_.Bitmaps(glyphs);
    EXPECT_FALSE(path.Empty());
    EXPECT_FALSE(call.Empty());
  }
  EXPECT_EQ(test::Allocations() - before, 0);
}

TEST_F(ShaperTest, ShapingBetweenGlyphStepsKeepsTheWalk) {
  shaper_.Layout(Params(14, 1000, 1), "abc");
  Glyph a, b, c, none;
  ASSERT_TRUE(shaper_.NextGlyph(a));
  ASSERT_TRUE(shaper_.NextGlyph(b));
  const Glyph run[] = {a, b};
  EXPECT_FALSE(shaper_.Shape(run).Empty());
  EXPECT_TRUE(shaper_.Bitmaps(run).Empty());
  ASSERT_TRUE(shaper_.NextGlyph(c));
  EXPECT_EQ(c.Cluster, 2u);
  EXPECT_FALSE(shaper_.NextGlyph(none));
}

TEST(ShaperWarm, ACallDuringTheWarmUpWaitsForItAndLaysOutLikeAColdShaper) {
  const std::vector<std::pair<std::string, LayoutParams>> cases = {
      {"Wrap:On", Params(14, 1000, 1)},
      {kLongName, Params(14, 271, 1)},
      {"bold \u2398 \u26A0", WithTypeface(Params(20, 1000, 0), "monospace")},
      {"find \U0001F50D", Params(14, 1000, 0)},
  };
  Shaper cold{fonts::Default()};
  Shaper warm{fonts::Default()};
  // The helper starts its work only once the first call is on its way: that call overlaps the
  // warm-up on purpose, and must wait for it (ThreadSanitizer sees any use of the shaper's
  // state from both threads at once).
  std::atomic<bool> firstCallMade{false};
  warm.Warm({}, [&] {
    while (!firstCallMade.load()) std::this_thread::yield();
  });
  firstCallMade.store(true);
  for (const auto& [text, params] : cases) {
    SCOPED_TRACE(text);
    const std::vector<Glyph> warmGlyphs = LayOut(warm, params, text);
    const std::vector<Glyph> coldGlyphs = LayOut(cold, params, text);
    ASSERT_EQ(warmGlyphs.size(), coldGlyphs.size());
    ASSERT_FALSE(warmGlyphs.empty());
    for (std::size_t i = 0; i < warmGlyphs.size(); ++i) {
      const Glyph &a = warmGlyphs[i], &b = coldGlyphs[i];
      EXPECT_EQ(std::tie(a.ID, a.Face, a.Y, a.Flags, a.Cluster, a.Runes),
                std::tie(b.ID, b.Face, b.Y, b.Flags, b.Cluster, b.Runes));
      EXPECT_EQ(std::tie(a.X, a.Advance, a.Ascent, a.Descent, a.OffsetX, a.OffsetY),
                std::tie(b.X, b.Advance, b.Ascent, b.Descent, b.OffsetX, b.OffsetY));
    }
    const ops::Path warmPath = warm.Shape(warmGlyphs), coldPath = cold.Shape(coldGlyphs);
    ASSERT_EQ(warmPath.Parts().size(), coldPath.Parts().size());
    for (std::size_t i = 0; i < warmPath.Parts().size(); ++i) {
      const ops::PathPart &a = warmPath.Parts()[i], &b = coldPath.Parts()[i];
      EXPECT_EQ(std::tie(a.Offset.X, a.Offset.Y), std::tie(b.Offset.X, b.Offset.Y));
      EXPECT_EQ(a.Shape->Points().size(), b.Shape->Points().size());
      EXPECT_EQ(a.Shape->BoundsMax().X, b.Shape->BoundsMax().X);
      EXPECT_EQ(a.Shape->BoundsMax().Y, b.Shape->BoundsMax().Y);
    }
    EXPECT_EQ(warm.Bitmaps(warmGlyphs).Empty(), cold.Bitmaps(coldGlyphs).Empty());
  }
  // Warming lays out nothing of its own: every layout above was a miss.
  EXPECT_EQ(warm.Stats().LayoutMisses, cases.size());
  EXPECT_EQ(warm.Stats().LayoutHits, 0u);
}

TEST(ShaperWarm, AShaperDestroyedWhileWarmingWaitsForIt) {
  for (int i = 0; i < 3; ++i) {
    Shaper shaper{fonts::Default()};
    shaper.Warm();
    shaper.Warm(fonts::Font{"monospace"});
  }
}

TEST(ShaperThreads, ShapersOnTwoThreadsShareOnlyTheFontBytes) {
  auto work = [](std::vector<Glyph>& out) {
    Shaper shaper(fonts::Default());
    out = LayOut(shaper, Params(14, 60, 0), "two threads \u2398 \U0001F50D");
    shaper.Shape(out);
    shaper.Bitmaps(out);
  };
  std::vector<Glyph> a, b;
  std::thread first(work, std::ref(a)), second(work, std::ref(b));
  first.join();
  second.join();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].X, b[i].X);
}

// A fixture shaper that scripts its glyphs needs none of the real machinery.
class ScriptedShaper : public Shaper {};

TEST(ScriptedShaperTest, DefaultConstructedShaperIsInert) {
  ScriptedShaper shaper;
  shaper.Layout(Params(14, 1000, 1), "abc");
  Glyph g;
  EXPECT_FALSE(shaper.NextGlyph(g));
  EXPECT_TRUE(shaper.Shape({}).Empty());
}

}  // namespace
}  // namespace vell::toolkit::text

namespace vell::toolkit::text {
namespace {

// The text that the layout kept, line by line: each line from its first glyph's cluster to
// the next line's, the cut line up to where the truncator stands.
std::vector<std::string> KeptLines(const std::string& text, const std::vector<Glyph>& glyphs) {
  std::vector<std::size_t> starts;  // the cluster each line starts at
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (i == 0 || (glyphs[i - 1].Flags & FlagLineBreak)) starts.push_back(glyphs[i].Cluster);
  }
  std::vector<std::string> lines;
  for (std::size_t li = 0; li < starts.size(); ++li) {
    const std::size_t end = li + 1 < starts.size() ? starts[li + 1] : glyphs.back().Cluster;
    lines.push_back(text.substr(starts[li], end - starts[li]));
  }
  return lines;
}

// The sum of the advances of `glyphs` whose clusters start in [begin, end), 26.6.
std::int64_t AdvanceOf(const std::vector<Glyph>& glyphs, std::size_t begin, std::size_t end) {
  std::int64_t raw = 0;
  for (const Glyph& g : glyphs) {
    if (g.Cluster >= begin && g.Cluster < end) raw += g.Advance.Raw();
  }
  return raw;
}

// The cut line keeps whole grapheme clusters up to what fits with "…"; earlier lines break
// between words; spaces before the truncator go.
TEST(TruncationTable, KeepsEveryWholeClusterThatFitsWithTheEllipsis) {
  struct Case {
    const char* Name;
    std::string Text;
    int MaxWidthPx, MaxLines;
    std::vector<std::string> Kept;  // the cut line without its "…"
  };
  const std::string marked = "x\u0301\u0323";            // x, acute and dot below: one cluster
  const std::string zwj = "\U0001F50D\u200D\U0001F50D";  // no such emoji: three glyphs, one cluster
  const Case cases[] = {
      {"two words, the second cut mid-word",
       "Report Supercalifragilisticexpialidocious_and_more_words_here.txt",
       271,
       1,
       {"Report Supercalifragilisticexpialidociou"}},
      {"a path of backslashes",
       "C:\\Users\\someone\\Documents\\Projects\\notes.txt",
       150,
       1,
       {"C:\\Users\\someone\\D"}},
      {"one word longer than the line",
       "Supercalifragilisticexpialidocious",
       100,
       1,
       {"Supercalifrag"}},
      {"combining marks stay on their base",
       marked + marked + marked + marked + marked,
       30,
       1,
       {marked + marked}},
      // "ab " and the first emoji alone would fit 64 px.
      {"an emoji sequence that does not fit is left out whole", "ab " + zwj + zwj, 64, 1, {"ab"}},
      {"an emoji sequence that fits is kept whole", "ab " + zwj + zwj, 67, 1, {"ab " + zwj}},
      // "Hello …" fits 50 px, "Hello w…" does not: the space before the ellipsis goes.
      {"the cut at a space", "Hello world", 50, 1, {"Hello"}},
      {"two lines, the first broken between words",
       "The quick brown fox jumps over the lazy dog",
       100,
       2,
       {"The quick ", "brown fox ju"}},
  };
  Shaper shaper(fonts::Default());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<Glyph> glyphs = LayOut(shaper, Params(14, c.MaxWidthPx, c.MaxLines), c.Text);
    ASSERT_FALSE(glyphs.empty());
    const Glyph& ellipsis = glyphs.back();
    ASSERT_EQ(ellipsis.Flags, FlagTruncator | FlagLineBreak);
    EXPECT_EQ(ellipsis.ID, 527u);  // U+2026 in Noto Sans
    EXPECT_EQ(KeptLines(c.Text, glyphs), c.Kept);

    // The cut line with its "…" fits; with the next cluster that is not a space it would not.
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i + 1 < glyphs.size(); ++i) {
      if (glyphs[i].Flags & FlagLineBreak) lineStart = glyphs[i + 1].Cluster;
    }
    const std::vector<Glyph> whole = LayOut(shaper, Params(14, INT32_MAX, 0), c.Text);
    const std::size_t cut = ellipsis.Cluster;
    std::size_t next = cut;
    while (next < c.Text.size() && c.Text[next] == ' ') ++next;
    std::size_t nextEnd = c.Text.size();
    for (const Glyph& g : whole) {
      if (g.Runes > 0 && g.Cluster > next) {
        nextEnd = g.Cluster;
        break;
      }
    }
    EXPECT_LE(AdvanceOf(whole, lineStart, cut) + ellipsis.Advance.Raw(), c.MaxWidthPx * 64);
    EXPECT_GT(AdvanceOf(whole, lineStart, nextEnd) + ellipsis.Advance.Raw(), c.MaxWidthPx * 64);
  }
}

}  // namespace
}  // namespace vell::toolkit::text
