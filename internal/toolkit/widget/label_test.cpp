// Tests of the theme and the label widget on the real shaper over the default fonts: what the
// label style carries, what it asks the shaper for, and exactly what it adds to the op list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "internal/toolkit/widget/widget.hpp"

namespace vell::toolkit::widget {
namespace {

// The real shaper, remembering what it was last asked to lay out.
class RecordingShaper : public text::Shaper {
 public:
  RecordingShaper() : text::Shaper(fonts::Default()) {}
  // LabelStyle::Layout reaches the shaper through a text::Shaper pointer, so this override sees
  // each request before the real layout runs. Tests also pass LastParams back in to repeat a
  // layout, in which case params refers to the member itself and the assignment changes nothing.
  void Layout(const text::LayoutParams& params, std::string_view text) override {
    LastParams = params;
    text::Shaper::Layout(params, text);
  }
  text::LayoutParams LastParams;
};

// One painted run as found in the op list: its offset, the glyphs in its outline, its colour.
struct PaintedRun {
  ops::Point Offset;
  // The sum of the parts of every clip path pushed while the run was open. A glyph without an
  // outline, such as a colour bitmap, adds none.
  std::size_t OutlineParts = 0;
  // Stays empty for a run that has only bitmaps, because GlyphPainter sets the colour only when
  // there is an outline to fill.
  std::optional<ops::Color> Color;
  bool Bitmaps = false;
};

struct Painted {
  std::vector<ops::Rect> ClipRects;
  std::vector<PaintedRun> Runs;
  std::vector<ops::Color> Colors;
};

// Rebuilds the runs from the flat op list. It relies on GlyphPainter wrapping each run in exactly
// one offset: the transform opens a run, its pop closes it, and whatever lies between belongs to
// it. Transforms nested inside a run would break this, since a second push replaces the open run.
Painted FindPainted(const ops::OpList& list) {
  Painted found;
  std::optional<PaintedRun> run;
  for (const ops::Op& op : list.Ops()) {
    if (const auto* t = std::get_if<ops::PushTransform>(&op)) {
      run.emplace();
      run->Offset = t->Offset;
    } else if (std::holds_alternative<ops::PopTransform>(op)) {
      if (run) found.Runs.push_back(*run);
      run.reset();
    } else if (const auto* c = std::get_if<ops::PushClipPath>(&op)) {
      if (run) run->OutlineParts += c->Clip.Parts().size();
    } else if (const auto* r = std::get_if<ops::PushClipRect>(&op)) {
      found.ClipRects.push_back(r->Clip);
    } else if (const auto* col = std::get_if<ops::SetColor>(&op)) {
      found.Colors.push_back(col->Color);
      if (run) run->Color = col->Color;
    } else if (std::holds_alternative<ops::CallOp>(op)) {
      // A call inside an offset is a run's bitmaps. The call that replays the label's whole
      // recording comes after the last run has closed, so it must not be counted.
      if (run) run->Bitmaps = true;
    }
  }
  return found;
}

// Every push is popped by a pop of its own kind, in nesting order, within its macro body.
::testing::AssertionResult Balanced(const ops::OpList& list) {
  // An empty string means balanced; otherwise the text says what is wrong and becomes the failure
  // message.
  const std::string why = ops::Unbalanced(list.Ops());
  if (why.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << why;
}

// The glyphs of the shaper's current layout, split into lines.
std::vector<std::vector<text::Glyph>> Lines(text::Shaper& shaper) {
  // Begins with one open line and opens another after each glyph that carries the line break flag.
  // The last one is dropped if nothing followed, so no line in the result is empty and callers may
  // use front() and back(). Reading drains the shaper, so a second call needs a new Layout first.
  std::vector<std::vector<text::Glyph>> lines(1);
  text::Glyph g;
  while (shaper.NextGlyph(g)) {
    lines.back().push_back(g);
    if ((g.Flags & text::FlagLineBreak) != 0) lines.emplace_back();
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

constexpr const char* kParagraph =
    "The quick brown fox jumps over the lazy dog while the cat watches from the fence.";

class LabelTest : public ::testing::Test {
 protected:
  // One shaper serves the whole suite, so the fonts are loaded into it once. Its LastParams
  // therefore carries over from test to test, and a test must lay something out before reading it.
  static void SetUpTestSuite() { shaper_ = new RecordingShaper(); }
  static void TearDownTestSuite() {
    delete shaper_;
    shaper_ = nullptr;
  }

  // Each test gets a fresh fixture and so a fresh theme; without this the theme would build its
  // own shaper and nothing would be recorded.
  void SetUp() override { theme_.SetShaper(shaper_); }

  // The context points at the fixture's op list, which keeps growing across layouts. A test that
  // lays out more than once and inspects the ops has to call ops_.Reset() in between.
  frame::FrameContext Frame(frame::Point max, frame::Point min = {}) {
    frame::FrameContext gtx;
    gtx.Constraints = {min, max};
    gtx.Ops = &ops_;
    return gtx;
  }

  static RecordingShaper* shaper_;
  Theme theme_;
  ops::OpList ops_;
};

RecordingShaper* LabelTest::shaper_ = nullptr;

TEST(Theme, LabelStyleTakesTheThemesColoursAndFace) {
  const Theme defaults;
  EXPECT_EQ(defaults.Palette.Fg, (ops::Color{0, 0, 0, 255}));
  EXPECT_EQ(defaults.Palette.Bg, (ops::Color{255, 255, 255, 255}));
  EXPECT_EQ(defaults.Palette.ContrastBg, (ops::Color{63, 81, 181, 255}));
  EXPECT_EQ(defaults.Palette.ContrastFg, (ops::Color{255, 255, 255, 255}));
  EXPECT_EQ(defaults.TextSize, 16.0f);
  EXPECT_EQ(defaults.Face, "");

  struct Case {
    ops::Color Fg, ContrastBg;
    std::string Face;
    ops::Color WantSelection;
  };
  // The selection colour is ContrastBg with its alpha scaled by 96/255 in integer arithmetic. The
  // opaque case gives 255*96/255 = 96; the second drops its fraction and gives 37.
  const Case cases[] = {
      {defaults.Palette.Fg, defaults.Palette.ContrastBg, "", {63, 81, 181, 96}},
      {{200, 10, 20, 128}, {1, 2, 3, 100}, "monospace", {1, 2, 3, 37}},  // 100*96/255 = 37.6
  };
  for (const Case& c : cases) {
    Theme theme;
    theme.Palette.Fg = c.Fg;
    theme.Palette.ContrastBg = c.ContrastBg;
    theme.Face = c.Face;
    // The theme and the style keep only a bare pointer to this shaper, so it has to live until the
    // checks below are done.
    RecordingShaper shared;
    theme.SetShaper(&shared);

    const LabelStyle style = Label(theme, 13.5f, "hello");
    EXPECT_EQ(style.Color, c.Fg);
    EXPECT_EQ(style.SelectionColor, c.WantSelection);
    EXPECT_EQ(style.Font.Typeface, c.Face);
    EXPECT_EQ(style.Font.Style, fonts::Style::Regular);
    EXPECT_EQ(style.Font.Weight, fonts::Weight::Normal);
    EXPECT_EQ(style.Alignment, text::Alignment::Start);
    EXPECT_EQ(style.MaxLines, 0);
    EXPECT_EQ(style.Truncator, "");
    EXPECT_EQ(style.Text, "hello");
    EXPECT_EQ(style.TextSize, 13.5f);
    EXPECT_EQ(style.Shaper, &shared);
  }
}

TEST(Theme, BuildsOneShaperOfItsOwnWhenNoneIsSet) {
  Theme theme;
  text::Shaper& own = theme.Shaper();
  // The second call must return the shaper the first one built, because styles hold its address.
  EXPECT_EQ(&theme.Shaper(), &own);
  EXPECT_EQ(Label(theme, 16, "x").Shaper, &own);

  RecordingShaper shared;
  // A shaper that is set takes precedence even after the theme has built its own.
  theme.SetShaper(&shared);
  EXPECT_EQ(&theme.Shaper(), &shared);
}

TEST_F(LabelTest, PixelsPerEmIsTheSizeTimesTheMetricRoundedHalfAwayFromZero) {
  struct Case {
    float SizeSp, PxPerSp;
    std::int32_t WantPx;
  };
  const Case cases[] = {
      {14, 1.5f, 21}, {13, 1.5f, 20},   // 19.5 rounds up
      {12, 0, 12},                      // no metric counts as 1 px/Sp
      {16, 2, 32},    {10.25f, 2, 21},  // 20.5 rounds up
      {10.2f, 1, 10}, {0, 2, 0},
  };
  for (const Case& c : cases) {
    frame::FrameContext gtx = Frame({500, 500});
    // Zero stands for a metric that was not filled in; pxPerSpOf replaces it with 1, so 12 Sp
    // stays 12 px instead of vanishing.
    gtx.Metric.PxPerSp = c.PxPerSp;
    Label(theme_, c.SizeSp, "Ag").Layout(gtx);
    EXPECT_EQ(shaper_->LastParams.PxPerEm, Fixed::FromInt(c.WantPx))
        << c.SizeSp << " Sp at " << c.PxPerSp << " px/Sp";
  }
}

// Nearly every value here differs from its default and from its neighbours, so a field that is
// dropped or swapped on the way to LayoutParams shows up.
TEST_F(LabelTest, PassesConstraintsLocaleAndStyleToTheShaper) {
  frame::FrameContext gtx = Frame({300, 200}, {7, 3});
  gtx.Locale = {"ar", frame::Direction::RightToLeft};
  LabelStyle style = Label(theme_, 16, "hello");
  style.MaxLines = 2;
  style.Truncator = "~";
  style.Alignment = text::Alignment::End;
  style.Layout(gtx);

  const text::LayoutParams& p = shaper_->LastParams;
  EXPECT_EQ(p.MaxWidth, 300);
  EXPECT_EQ(p.MinWidth, 7);
  EXPECT_EQ(p.MaxLines, 2);
  EXPECT_EQ(p.Truncator, "~");
  EXPECT_EQ(p.Alignment, text::Alignment::End);
  EXPECT_EQ(p.Locale.Language, "ar");
  EXPECT_EQ(p.Locale.Direction, frame::Direction::RightToLeft);
  EXPECT_EQ(p.Font.Typeface, "");
}

TEST_F(LabelTest, WrapsAtTheMaximumWidthAndPaintsEachLineAtItsFirstGlyph) {
  const frame::Dimensions dims = Label(theme_, 16, kParagraph).Layout(Frame({150, 1000}));

  // The label has already read all glyphs of its own layout. Repeating it with the recorded
  // parameters yields the same glyphs for comparison.
  shaper_->Layout(shaper_->LastParams, kParagraph);
  const auto lines = Lines(*shaper_);
  ASSERT_GE(lines.size(), 3u);
  const Painted painted = FindPainted(ops_);
  // One run per line holds only while each line has at most 32 glyphs and the height of 1000
  // leaves none out.
  ASSERT_EQ(painted.Runs.size(), lines.size());
  std::int64_t widestPx = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const text::Glyph& first = lines[i].front();
    EXPECT_EQ(painted.Runs[i].Offset, (ops::Point{first.X.ToFloat(), float(first.Y)})) << i;
    const text::Glyph& last = lines[i].back();
    // A line's right edge is its last glyph's origin plus advance, rounded up to a whole pixel,
    // just as TextMeasure computes it.
    widestPx = std::max<std::int64_t>(widestPx, (last.X + last.Advance).Ceil());
  }
  EXPECT_LE(widestPx, 150);
  EXPECT_EQ(dims.Size.X, widestPx);
  EXPECT_EQ(dims.Size.Y, lines.back().back().Y + lines.back().back().Descent.Ceil());
  EXPECT_EQ(dims.Baseline, lines.front().front().Y);
}

// Noto Sans at 16 px rises 18 px (1095/64, rounded up) and falls 5 (300/64); Noto Sans
// Symbols' "⎘" falls 10 (584/64); Noto Color Emoji's "🔍" 4. Lines are 1395/64 px apart, so a
// second baseline is at 39. A line is as deep as its deepest glyph, wherever it stands.
TEST_F(LabelTest, SizeOfLinesThatMixFacesIsTheirWidestInkAndDeepestGlyph) {
  // Heights are the last baseline plus the deepest descent on that line: 18 + 10 = 28 for the
  // mixed line, 18 + 5 = 23 for "Ag", 39 + 5 = 44 and 39 + 10 = 49 for the two-line texts. The
  // third case fails if TextMeasure does not reset the descent when a new line starts.
  const struct {
    const char* Text;
    frame::Point Size;
  } cases[] = {
      {"Ag \u2398 \U0001F50D x", {76, 28}},  // advances 4852/64 = 75.8
      {"Ag", {21, 23}},
      {"\u2398\nAg", {21, 44}},  // only the last line's depth counts
      {"Ag\n\u2398", {21, 49}},
  };
  for (const auto& c : cases) {
    const frame::Dimensions dims = Label(theme_, 16, c.Text).Layout(Frame({1000, 1000}));
    EXPECT_EQ(dims.Size, c.Size) << c.Text;
    EXPECT_EQ(dims.Baseline, 18) << c.Text;
  }
}

TEST_F(LabelTest, SizeIsClampedToTheConstraints) {
  const frame::Dimensions natural = Label(theme_, 16, "Hi").Layout(Frame({1000, 1000}));
  // A natural size of zero would let the unclamped case below pass without showing anything.
  ASSERT_GT(natural.Size.X, 0);
  ASSERT_GT(natural.Size.Y, 0);

  struct Case {
    std::string Text;
    frame::Point Min, Max, Want;
  };
  // In turn: the minimum enlarges a small text, a roomy constraint leaves it alone, the maximum
  // cuts a long one, and an empty text of size zero is raised to the minimum.
  const Case cases[] = {
      {"Hi", {200, 100}, {1000, 1000}, {200, 100}},
      {"Hi", {0, 0}, {1000, 1000}, natural.Size},
      {kParagraph, {0, 0}, {60, 20}, {60, 20}},
      {"", {5, 6}, {100, 100}, {5, 6}},
  };
  for (const Case& c : cases) {
    const frame::Dimensions dims = Label(theme_, 16, c.Text).Layout(Frame(c.Max, c.Min));
    EXPECT_EQ(dims.Size, c.Want) << c.Text;
  }
}

TEST_F(LabelTest, LeavesTheStacksBalancedAndPaintsInTheTextColour) {
  theme_.Palette.Fg = {200, 30, 40, 255};
  // The texts cover no glyphs to paint, a single line, lines cut off by the height of 60, a colour
  // glyph within outlines, malformed bytes, and control characters with a trailing newline.
  const char* texts[] = {"",
                         "one line",
                         kParagraph,
                         "Search \xF0\x9F\x94\x8D here",
                         "bad \xFF\xFE utf8",
                         "tabs\tand\nnewlines\n"};
  for (const char* text : texts) {
    ops_.Reset();
    Label(theme_, 16, text).Layout(Frame({120, 60}));
    EXPECT_TRUE(Balanced(ops_)) << text;
    // Passes without checking anything when no colour was set, as for the empty text.
    for (const ops::Color& c : FindPainted(ops_).Colors) EXPECT_EQ(c, theme_.Palette.Fg) << text;
  }
}

// Found by fuzzing: at a size of millions of pixels per em the glyphs' right edges no longer
// fit 26.6 fixed point in 32 bits.
TEST_F(LabelTest, AbsurdSizesStayWithinTheConstraintsAndBalanced) {
  // At 2 px/Sp the first two exceed what 26.6 can hold and are capped at 33554431 px per em. NaN
  // and -12 fail the "greater than zero" check and become 0. The last gives 2000000 px, which is
  // used as it is.
  const float sizesSp[] = {3.4e38f, std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(), -12, 1e6f};
  for (const float sizeSp : sizesSp) {
    ops_.Reset();
    frame::FrameContext gtx = Frame({390, 844}, {100, 200});
    gtx.Metric.PxPerSp = 2;
    const frame::Dimensions dims =
        Label(theme_, sizeSp, "WWWW \xE2\x8E\x98 \xF0\x9F\x94\x8D").Layout(gtx);
    EXPECT_TRUE(Balanced(ops_)) << sizeSp;
    EXPECT_GE(dims.Size.X, 100) << sizeSp;
    EXPECT_LE(dims.Size.X, 390) << sizeSp;
    EXPECT_GE(dims.Size.Y, 200) << sizeSp;
    EXPECT_LE(dims.Size.Y, 844) << sizeSp;
  }
}

TEST_F(LabelTest, EmptyTextAddsNothing) {
  const frame::Dimensions dims = Label(theme_, 16, "").Layout(Frame({100, 100}));
  // The painter opens its recording only at the first run that has something to paint, and the
  // label pushes its clip only around a non-empty recording, so not even an empty clip is left
  // behind.
  EXPECT_TRUE(ops_.Ops().empty());
  EXPECT_EQ(dims.Size, (frame::Point{0, 0}));
}

TEST_F(LabelTest, PaintsOnlyLinesThatStartAboveTheMaximumHeight) {
  Label(theme_, 16, kParagraph).Layout(Frame({150, 1000}));
  shaper_->Layout(shaper_->LastParams, kParagraph);
  const auto lines = Lines(*shaper_);
  ASSERT_GE(lines.size(), 3u);
  // A glyph is painted if the top of its line box is strictly less than the maximum height, so the
  // smallest height that admits this line is its top plus one. With a baseline at 39 and an ascent
  // of 18 the top is 21 and the height 22.
  const text::Glyph& second = lines[1].front();
  // Just enough height to reach the top of the second line's glyphs.
  const std::int64_t maxYPx = second.Y - second.Ascent.Ceil() + 1;

  ops_.Reset();
  Label(theme_, 16, kParagraph).Layout(Frame({150, maxYPx}));
  const Painted painted = FindPainted(ops_);
  ASSERT_EQ(painted.Runs.size(), 2u);
  EXPECT_EQ(painted.Runs[1].Offset.Y, float(second.Y));

  ops_.Reset();
  // In a rectangle of no size no line box starts above the bottom edge, so nothing is painted.
  Label(theme_, 16, kParagraph).Layout(Frame({0, 0}));
  EXPECT_TRUE(ops_.Ops().empty());
}

TEST_F(LabelTest, ClipIsTheConstraintWidenedToHoldTheInkOfEveryPaintedGlyph) {
  // Descenders of the last visible line reach below the maximum height.
  const std::string text = "gjpqy gjpqy gjpqy gjpqy gjpqy gjpqy";
  Label(theme_, 24, text).Layout(Frame({100, 30}));
  const Painted painted = FindPainted(ops_);
  ASSERT_EQ(painted.ClipRects.size(), 1u);
  const ops::Rect clip = painted.ClipRects[0];
  // The label widens all four sides by the same amount, so the left edge alone reveals it; the
  // next check confirms the other three.
  const std::int64_t overhang = -clip.MinX;
  EXPECT_EQ(clip, (ops::Rect{-overhang, -overhang, 100 + overhang, 30 + overhang}));
  EXPECT_GT(overhang, 0);

  // Place every outline part at its run's offset: all of it lies inside the clip, and the
  // widening is no more than the farthest-reaching ink needs.
  std::optional<ops::Point> offset;
  float reachPx = 0;
  for (const ops::Op& op : ops_.Ops()) {
    // The offset is kept after its pop. That does no harm, since each run pushes its own transform
    // before its outline.
    if (const auto* t = std::get_if<ops::PushTransform>(&op)) offset = t->Offset;
    const auto* c = std::get_if<ops::PushClipPath>(&op);
    if (c == nullptr || !offset) continue;
    for (const ops::PathPart& part : c->Clip.Parts()) {
      const ops::Point lo = part.Shape->BoundsMin(), hi = part.Shape->BoundsMax();
      const float x = offset->X + part.Offset.X, y = offset->Y + part.Offset.Y;
      EXPECT_GE(x + lo.X, float(clip.MinX));
      EXPECT_GE(y + lo.Y, float(clip.MinY));
      EXPECT_LE(x + hi.X, float(clip.MaxX));
      EXPECT_LE(y + hi.Y, float(clip.MaxY));
      // Follows overhangPx: the farthest distance past any side of the 100 by 30 constraint.
      reachPx = std::max({reachPx, -(x + lo.X), -(y + lo.Y), x + hi.X - 100, y + hi.Y - 30});
    }
  }
  // The overhang is the reach rounded up, so it exceeds the reach by less than one pixel: a reach
  // of 3.2 gives 4, and 3.2 > 3.
  EXPECT_GT(reachPx, float(overhang - 1));
}

TEST_F(LabelTest, LongLineIsPaintedInBatchesOf32Glyphs) {
  const std::string text(70, 'x');
  // The width is large enough to keep all 70 glyphs on one line, so only a full batch can split
  // the runs: 32 + 32 + 6.
  Label(theme_, 10, text).Layout(Frame({100000, 100}));
  shaper_->Layout(shaper_->LastParams, text);
  const auto lines = Lines(*shaper_);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 70u);

  const Painted painted = FindPainted(ops_);
  ASSERT_EQ(painted.Runs.size(), 3u);
  const std::size_t firstOfBatch[] = {0, 32, 64};
  const std::size_t batchSize[] = {32, 32, 6};
  for (std::size_t i = 0; i < 3; ++i) {
    const text::Glyph& first = lines[0][firstOfBatch[i]];
    EXPECT_EQ(painted.Runs[i].Offset, (ops::Point{first.X.ToFloat(), float(first.Y)}));
    // Each "x" contributes one outline part, so the parts count the glyphs in the batch.
    EXPECT_EQ(painted.Runs[i].OutlineParts, batchSize[i]);
  }
}

TEST_F(LabelTest, ColourGlyphsAddTheirBitmapsInsideTheirRun) {
  Label(theme_, 16, "\xF0\x9F\x94\x8D").Layout(Frame({500, 100}));
  const Painted painted = FindPainted(ops_);
  ASSERT_EQ(painted.Runs.size(), 1u);
  EXPECT_TRUE(painted.Runs[0].Bitmaps);
  // With no outline the run pushes no clip path; its offset holds just the call to the bitmaps.
  EXPECT_EQ(painted.Runs[0].OutlineParts, 0u);
  EXPECT_TRUE(Balanced(ops_));
}

TEST_F(LabelTest, MeasuresWithoutAnOpList) {
  frame::FrameContext gtx = Frame({1000, 1000});
  const frame::Dimensions painted = Label(theme_, 16, "measure me").Layout(gtx);
  // Without an op list no painter is created, but each glyph still goes through TextMeasure, so
  // size and baseline must match the painted label's.
  gtx.Ops = nullptr;
  const frame::Dimensions measured = Label(theme_, 16, "measure me").Layout(gtx);
  EXPECT_EQ(measured.Size, painted.Size);
  EXPECT_EQ(measured.Baseline, painted.Baseline);
}

}  // namespace
}  // namespace vell::toolkit::widget
