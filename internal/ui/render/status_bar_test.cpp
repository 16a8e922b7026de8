// The status bar on its ops, with a scripted shaper whose glyphs are 10 px a byte so every
// width is exact: the background, the name's width budget, its shortening, the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/ui/render/render.hpp"
#include "internal/ui/render/render_testing.hpp"
#include "internal/ui/shaper/testing/scripted_shaper.hpp"

namespace vell::render {
namespace {

namespace ops = toolkit::ops;
using testing::Frame;
using testing::Listing;

// The demonstration file name: 124 ASCII characters.
const std::string kLongName =
    "a_very_long_file_name_that_goes_on_and_on_and_does_not_fit_in_the_bar_at_all_"
    "because_it_keeps_going_and_going_forever_more.txt";

element::StatusBar Bar(element::Region region, std::string name,
                       std::vector<std::string> iconLeft = {"cut"},
                       std::vector<std::string> iconRow = {"search"}, bool conflict = false,
                       bool search = true) {
  return element::StatusBar("", region, true, std::move(name), std::move(iconLeft),
                            std::move(iconRow), conflict, search);
}

class StatusBarTest : public ::testing::Test {
 protected:
  // The texts drawn: the second layout of drawTruncatedText and each drawText, in order.
  void Draw(const element::StatusBar& sb, float scale = 1) {
    r->SetScale(scale);
    auto gtx = Frame(list, 390, 844, scale);
    r->drawStatusBar(gtx, sb, testing::Constraints(gtx));
  }
  // Max widths of the layouts of drawTruncatedText: the name's budget.
  std::vector<std::int32_t> MaxWidths() const {
    std::vector<std::int32_t> widths;
    for (const auto& p : shp.Params) widths.push_back(p.MaxWidth);
    return widths;
  }

  shaper::testing::ScriptedShaper shp;
  ops::OpList list;
  std::unique_ptr<Renderer> r = New(Theme{14}, &shp);
};

TEST_F(StatusBarTest, DemonstrationBarAtScale1) {
  Draw(Bar({10, 10, 370, 80}, kLongName));
  // "search" is 60 px: availableWidthPx = 370 - (28 + 72 + 16) = 254, spaceForTextPx = 224,
  // and the last cumulative width within 224 is glyph 21's (220 px).
  const std::string shown = kLongName.substr(0, 21) + "...";
  EXPECT_EQ(shp.Texts, (std::vector<std::string>{kLongName, "search", kLongName, shown, shown, "⎘",
                                                 "⎘", "🔍"}));
  EXPECT_EQ(MaxWidths(), (std::vector<std::int32_t>{1000, 1000, 254, 254, 254, 1000, 1000, 1000}));

  const std::vector<std::string> text = {"macro.begin", "clip.path parts=1", "color (0,0,0,255)",
                                         "paint",       "clip.pop",          "transform.pop",
                                         "call"};
  auto textAt = [&](const char* transform) {
    std::vector<std::string> lines = {"macro.begin", transform};
    lines.insert(lines.end(), text.begin() + 1, text.end());
    return lines;
  };
  std::vector<std::string> expected = {
      "clip.rect (10,10)-(380,90)", "color (230,230,230,255)", "paint", "clip.pop",
      "clip.rect (10,10)-(380,90)",
      // Row 1: the cut icon at (18, 12) in its 16 px slot, the name from x 46.
      "transform (18,12)", "image 16x16", "paint", "transform.pop"};
  for (const auto& block :
       {textAt("transform (46,24)"),
        // Row 2 at y 36: the cut icon, "⎘" at 54 and 90, "🔍" at 336.
        std::vector<std::string>{"transform (18,36)", "image 16x16", "paint", "transform.pop"},
        textAt("transform (54,48)"), textAt("transform (90,48)"), textAt("transform (336,48)")}) {
    expected.insert(expected.end(), block.begin(), block.end());
  }
  expected.push_back("clip.pop");
  EXPECT_EQ(Listing(list), expected);
}

struct BudgetCase {
  const char* name;
  float scale;
  float widthDp;
  std::vector<std::string> iconLeft;
  bool conflict;
  std::string filename;
  std::int32_t availableWidthPx;
  std::string shown;
};

class StatusBarBudget : public StatusBarTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(StatusBarBudget, ReservesRoomAndShortensTheName) {
  const BudgetCase& c = GetParam();
  Draw(Bar({10, 10, c.widthDp, 80}, c.filename, c.iconLeft, {"search"}, c.conflict), c.scale);
  // The layouts of the name inside drawTruncatedText are the ones at the budget's width.
  std::vector<std::string> drawn;
  for (std::size_t i = 0; i < shp.Params.size(); ++i) {
    if (shp.Params[i].MaxWidth != 1000) drawn.push_back(shp.Texts[i]);
  }
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back(), c.shown);
  for (const auto& p : shp.Params) {
    if (p.MaxWidth != 1000) {
      EXPECT_EQ(p.MaxWidth, c.availableWidthPx);
    }
  }
}

const std::string k10 = "abcdefghij";  // 100 px

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusBarBudget,
    ::testing::Values(
        // 28 (icon) + 72 (search) + 16 (margins) reserved.
        BudgetCase{"NameExactlyFits", 1, 216, {"cut"}, false, k10, 100, k10},
        BudgetCase{"OnePixelShort", 1, 215, {"cut"}, false, k10, 99, "abcde..."},
        // spaceForTextPx = 0: no shortening, the name goes on whole.
        BudgetCase{"NoSpaceForText", 1, 146, {"cut"}, false, k10, 30, k10},
        BudgetCase{"OnlyTheFirstWidthFits", 1, 156, {"cut"}, false, k10, 40, "..."},
        BudgetCase{"NothingFits", 1, 155, {"cut"}, false, k10, 39, k10},
        BudgetCase{"ReservationsExceedTheBar", 1, 50, {"cut"}, false, k10, 0, k10},
        BudgetCase{"NoLeftIcons", 1, 188, {}, false, k10, 100, k10},
        // Every name reserves room, drawn or not.
        BudgetCase{"MissingIconStillReserves", 1, 244, {"cut", "nope"}, false, k10, 100, k10},
        // "⚠" is three bytes here: 30 px + 12.
        BudgetCase{"ConflictReservesItsGlyph", 1, 258, {"cut"}, false, k10, 142, k10},
        BudgetCase{"ConflictShrinksTheBudget", 1, 258, {"cut"}, true, k10, 100, k10},
        // At 1.3: 35 per icon (20 + 15), 75 for "search", 2 × 10 margins, suffix room 39;
        // 370 × 1.3 is 480.99997 in float: toPx(370) = 480.
        BudgetCase{
            "Scale1_3", 1.3f, 370, {"cut"}, false, kLongName, 350, kLongName.substr(0, 30) + "..."},
        // At 1.1 the margins are 2 × toPx(8) = 16, where toPx(16) would be 17: 30 for the icon
        // (17 + 13), 73 for "search"; toPx(370) = 407, so 407 - 119 = 288; suffix room 33,
        // and the last cumulative width within 255 is glyph 24's (250 px).
        BudgetCase{
            "Scale1_1", 1.1f, 370, {"cut"}, false, kLongName, 288, kLongName.substr(0, 24) + "..."},
        // At 1.5: 42 per icon, 78 for "search", 2 × 12; toPx(370) = 555; suffix room 45.
        BudgetCase{
            "Scale1_5", 1.5f, 370, {"cut"}, false, kLongName, 411, kLongName.substr(0, 35) + "..."},
        // Two-byte characters (two scripted glyphs each): the cut lands between characters.
        BudgetCase{"MultiByteNameCutOnACharacterBoundary",
                   1,
                   215,
                   {"cut"},
                   false,
                   "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                   99,
                   "\xC3\xA9\xC3\xA9..."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusBarTest, NameStartsAfterTheIconsThatWereDrawn) {
  Draw(Bar({10, 10, 370, 80}, "x", {"cut", "nope", "cut"}));
  // Two cut icons at 18 and 46; the missing one draws nothing and keeps x.
  EXPECT_EQ(testing::LinesStarting(list, "transform ("),
            (std::vector<std::string>{"transform (18,12)", "transform (46,12)", "transform (74,24)",
                                      "transform (18,36)", "transform (54,48)", "transform (90,48)",
                                      "transform (336,48)"}));
  list.Reset();
  Draw(Bar({10, 10, 370, 80}, "x", {}));
  EXPECT_EQ(testing::LinesStarting(list, "transform (").front(), "transform (18,24)");
}

TEST_F(StatusBarTest, ConflictGlyphAndSearchGlyphFromTheRight) {
  Draw(Bar({10, 10, 370, 80}, "x", {"cut"}, {"search"}, true, true));
  EXPECT_EQ(shp.Texts.back(), "🔍");
  EXPECT_EQ(shp.Texts[shp.Texts.size() - 2], "⚠");
  const auto transforms = testing::LinesStarting(list, "transform (");
  EXPECT_EQ(transforms[transforms.size() - 2], "transform (336,48)");
  EXPECT_EQ(transforms.back(), "transform (300,48)");
}

TEST_F(StatusBarTest, SearchGlyphOnlyWithSearch) {
  Draw(Bar({10, 10, 370, 80}, "x", {"cut"}, {"search"}, false, false));
  EXPECT_EQ(shp.Texts.back(), "⎘");
  EXPECT_EQ(std::count(shp.Texts.begin(), shp.Texts.end(), "🔍"), 0);
}

TEST_F(StatusBarTest, WithoutTheCutIconTheGlyphsKeepTheirPlaces) {
  testing::IconStore empty;
  const toolkit::embed::Files files = empty.Files();
  r = New(Theme{14}, &shp, files);
  Draw(Bar({10, 10, 370, 80}, "x"));
  EXPECT_TRUE(testing::LinesStarting(list, "image").empty());
  EXPECT_EQ(testing::LinesStarting(list, "transform ("),
            (std::vector<std::string>{"transform (18,24)", "transform (54,48)", "transform (90,48)",
                                      "transform (336,48)"}));
}

}  // namespace
}  // namespace vell::render

namespace vell::render {
namespace {

// The real shaper, remembering every text it was asked to lay out.
class RecordingShaper : public toolkit::text::Shaper {
 public:
  RecordingShaper() : toolkit::text::Shaper(toolkit::fonts::Default()) {}
  void Layout(const toolkit::text::LayoutParams& params, std::string_view text) override {
    Texts.emplace_back(text);
    toolkit::text::Shaper::Layout(params, text);
  }
  std::vector<std::string> Texts;
};

// The name shown on row 1: the text laid out last before row 2's first glyph.
std::string ShownName(const element::StatusBar& bar) {
  RecordingShaper shp;
  ops::OpList list;
  std::unique_ptr<Renderer> r = New(Theme{14}, &shp);
  auto gtx = Frame(list);
  r->drawStatusBar(gtx, bar, testing::Constraints(gtx));
  const auto row2 = std::find(shp.Texts.begin(), shp.Texts.end(), "⎘");
  EXPECT_NE(row2, shp.Texts.begin());
  return row2 == shp.Texts.begin() ? std::string() : *(row2 - 1);
}

// Noto Sans at 14 px: "search" is 43 px wide, so the name has 271 px and its prefix must
// end within 241 (with "⚠", 12 px, 247 and 217). "fi" is one glyph: the 33 characters kept
// are 32 glyphs.
TEST(StatusBarRealText, DemonstrationNameIsShortenedToItsFirst33Characters) {
  const std::string name =
      "very_long_filename_that_does_not_fit_on_a_single_line_and_it_just_keeps_on_going_and_"
      "going_and_going_and_going_and_going.txt";
  EXPECT_EQ(ShownName(Bar({10, 10, 370, 80}, name)), "very_long_filename_that_does_not_...");
}

// Names with spaces keep what fits, mid-word, not just their first word.
TEST(StatusBarRealText, SpacedNamesKeepThePrefixThatFits) {
  const struct {
    std::string Name, Shown, ShownWithConflict;
  } cases[] = {
      {"Report Supercalifragilisticexpialidocious_and_more_words_here.txt",
       "Report Supercalifragilisticexpialidoc...", "Report Supercalifragilisticexpial..."},
      {"C:\\Users\\someone\\Documents\\Projects\\notes.txt",
       "C:\\Users\\someone\\Documents\\Proj...", "C:\\Users\\someone\\Documents\\..."},
      {"Quarterly budget review for the northern region 2026 final.xlsx",
       "Quarterly budget review for the nor...", "Quarterly budget review for the..."},
      {"Meeting notes from the planning session with everyone.md",
       "Meeting notes from the planning s...", "Meeting notes from the plannin..."},
      {"Photo 2026-12-20 at 08.31.03 taken on the beach near the harbour.jpg",
       "Photo 2026-12-20 at 08.31.03 taken...", "Photo 2026-12-20 at 08.31.03 ta..."},
      {"Minutes of the AnnualGeneralMeetingOfShareholdersAndDirectors.pdf",
       "Minutes of the AnnualGeneralMeet...", "Minutes of the AnnualGeneralM..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownName(Bar({10, 10, 370, 80}, c.Name)), c.Shown);
    EXPECT_EQ(ShownName(Bar({10, 10, 370, 80}, c.Name, {"cut"}, {"search"}, true)),
              c.ShownWithConflict);
  }
}

}  // namespace
}  // namespace vell::render
