// The status bar's file name in scripts other than Latin, on the real shaper: a name too
// long for the bar is shortened to a prefix of its text and "...", whichever way it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/ui/render/render.hpp"
#include "internal/ui/render/render_testing.hpp"

namespace vell::render {
namespace {

namespace ops = toolkit::ops;
namespace text = toolkit::text;
using testing::Frame;

class RecordingShaper : public text::Shaper {
 public:
  RecordingShaper() : text::Shaper(toolkit::fonts::Default()) {}
  void Layout(const text::LayoutParams& params, std::string_view str) override {
    Texts.emplace_back(str);
    Params.push_back(params);
    text::Shaper::Layout(params, str);
  }
  std::vector<std::string> Texts;
  std::vector<text::LayoutParams> Params;
};

TEST(StatusBarScripts, LongNamesAreShortenedToALogicalPrefix) {
  struct Case {
    std::string Name, Text, Shown;
  };
  const Case cases[] = {
      {"arabic", "ملف_التقرير_السنوي_النهائي_للمراجعة_والتدقيق_قبل_الاجتماع.txt",
       "ملف_التقرير_السنوي_النهائي_للمراجعة_وال..."},
      {"chinese", "这是一个非常长的文件名它不能放进状态栏里面所以需要缩短.txt",
       // 14 px a character; 16 fit in the 238 px the bar leaves (the 17th is measured).
       "这是一个非常长的文件名它不能放进..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RecordingShaper shp;
    ops::OpList list;
    std::unique_ptr<Renderer> r = New(Theme{14}, &shp);
    auto gtx = Frame(list);
    r->drawStatusBar(
        gtx,
        element::StatusBar("", {10, 10, 370, 80}, true, c.Text, {"cut"}, {"search"}, false, true),
        testing::Constraints(gtx));
    // The full name is measured at the budget, then the shortened one is drawn.
    ASSERT_GE(shp.Texts.size(), 5u);
    EXPECT_EQ(shp.Texts[2], c.Text);
    EXPECT_EQ(shp.Texts[3], c.Shown);
    EXPECT_EQ(shp.Texts[4], c.Shown);
    const std::string prefix = c.Shown.substr(0, c.Shown.size() - 3);
    EXPECT_EQ(c.Text.rfind(prefix, 0), 0u);  // a prefix of the name, on a character boundary

    // Drawn as laid out at the budget: nothing more is cut, and "..." ends the line on the
    // right, after the kept text, in a left-to-right paragraph.
    const text::LayoutParams drawn = shp.Params[4];
    shp.Layout(drawn, c.Shown);
    std::vector<text::Glyph> glyphs;
    for (text::Glyph g; shp.NextGlyph(g);) glyphs.push_back(g);
    ASSERT_GE(glyphs.size(), 4u);
    std::int32_t rightEdge = 0;
    for (const text::Glyph& g : glyphs) {
      EXPECT_EQ(g.Flags & text::FlagTruncator, 0);
      rightEdge = std::max(rightEdge, (g.X + g.Advance).Raw());
    }
    EXPECT_LE(rightEdge, drawn.MaxWidth * 64);
    for (std::size_t i = glyphs.size() - 3; i < glyphs.size(); ++i) {
      EXPECT_EQ(glyphs[i].Cluster, prefix.size() + (i - (glyphs.size() - 3)));
    }
  }
}

// HarfBuzz may give one grapheme several clusters: a regional-indicator pair after a
// prepended sign (U+0600), jamo that do not compose, a prepended sign before its letter. A
// budget that ends inside such a character drops it whole: "..." never follows half of it.
// One bar width ends the budget inside the character, the other leaves room for all of it.
TEST(StatusBarScripts, ShorteningNeverEndsInsideACharacter) {
  struct Case {
    std::string Name;
    unit::Dp BarWidthDp;
    std::string Text, Shown;
  };
  const std::string flag = "report_\u0600\U0001F1EB\U0001F1F7_final_version_of_the_budget.xlsx";
  const std::string jamo = "report_\u1100\u1100_final_version_of_the_budget_review.xlsx";
  const std::string letter = "report_\u0600\u0628_final_version_of_the_budget_review.xlsx";
  const Case cases[] = {
      {"a flag after a prepended sign, at the budget", 207, flag, "report_..."},
      {"a flag after a prepended sign, within the budget", 217, flag,
       "report_\u0600\U0001F1EB\U0001F1F7..."},
      {"jamo L+L, at the budget", 206, jamo, "report_..."},
      {"jamo L+L, within the budget", 216, jamo, "report_\u1100\u1100..."},
      {"a prepended sign before its letter, at the budget", 208, letter, "report_..."},
      {"a prepended sign before its letter, within the budget", 218, letter,
       "report_\u0600\u0628..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RecordingShaper shp;
    ops::OpList list;
    std::unique_ptr<Renderer> r = New(Theme{14}, &shp);
    auto gtx = Frame(list);
    r->drawStatusBar(gtx,
                     element::StatusBar("", {10, 10, c.BarWidthDp, 80}, true, c.Text, {"cut"},
                                        {"search"}, false, true),
                     testing::Constraints(gtx));
    ASSERT_GE(shp.Texts.size(), 4u);
    EXPECT_EQ(shp.Texts[2], c.Text);
    EXPECT_EQ(shp.Texts[3], c.Shown);
  }
}

}  // namespace
}  // namespace vell::render
