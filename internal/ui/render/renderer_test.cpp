// The renderer core on its ops: element dispatch, image drawing, icon loading.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "internal/ui/render/render.hpp"
#include "internal/ui/render/render_testing.hpp"
#include "internal/ui/shaper/testing/scripted_shaper.hpp"
#include "vell_icons.hpp"

namespace vell::render {
namespace {

using element::Region;
using testing::Frame;
using testing::Listing;
namespace ops = toolkit::ops;

// Drives the renderer and compares what it records in an op list, mostly as text lines such as
// "image 16x16". The fixture's scripted shaper also remembers the strings it is given, so a test
// can show that nothing was even measured. The drawPng cases run one parameterized test over
// colours, box shapes and scales, and the resampled icon is checked pixel by pixel against its
// source. Ops pile up in the list, so a test that draws twice resets it in between.
element::List ListOf(std::vector<element::Element> elems) {
  return std::make_shared<const std::vector<element::Element>>(std::move(elems));
}

// No left icons, no right-side items, and the conflict and search flags off: tests vary only the
// place and the visibility.
element::StatusBar Bar(Region region, bool visible) {
  return element::StatusBar("", region, visible, "name", {}, {}, false, false);
}

class RendererTest : public ::testing::Test {
 protected:
  // Must be declared before `r`, whose initializer takes its address; members are destroyed in
  // reverse order, so the renderer also goes first.
  shaper::testing::ScriptedShaper shp;
  ops::OpList list;
  std::unique_ptr<Renderer> r = New(Theme{14}, &shp);
};

TEST_F(RendererTest, LoadsAllThreeIcons) {
  for (const char* name : {"copy", "cut", "paste"}) {
    ASSERT_NE(r->icon(name), nullptr) << name;
    EXPECT_EQ(r->icon(name)->Width, 48);
    EXPECT_EQ(r->icon(name)->Height, 48);
  }
  // An unknown name gives null instead of an error; the status bar relies on that to leave out
  // icons it cannot find.
  EXPECT_EQ(r->icon("search"), nullptr);
}

TEST_F(RendererTest, EmptyListAddsNothing) {
  r->Draw(Frame(list), ListOf({}));
  EXPECT_TRUE(list.Ops().empty());
}

TEST_F(RendererTest, InvisibleElementsOfEveryKindAreSkipped) {
  // The region has a real size, so only the visible flag can be what keeps these elements out.
  const Region region{10, 10, 100, 40};
  r->Draw(Frame(list),
          ListOf({Bar(region, false),
                  element::BottomBar("", region, false, "c", element::BarAlignment::BarLeft, "b",
                                     element::BarAlignment::BarCenter, true,
                                     element::BarAlignment::BarRight),
                  element::Label("", region, false, "label", element::TextAlign::AlignStart, 0,
                                 {0, 0, 0, 255}, false),
                  element::ListView("", region, false, {{"item", "", false}}, 0, 0),
                  element::Button("", region, false, "button", true, false)}));
  EXPECT_TRUE(list.Ops().empty());
  // showStatusBar shapes the file name before anything is drawn, so a recorded text here would
  // mean a hidden element was still being prepared.
  EXPECT_TRUE(shp.Texts.empty());
}

TEST_F(RendererTest, EveryVisibleStatusBarIsDrawnInListOrder) {
  // The hidden bar sits in the middle to show that skipping one element does not end the walk over
  // the list.
  r->Draw(Frame(list), ListOf({Bar({10, 10, 100, 40}, true), Bar({0, 0, 0, 0}, false),
                               Bar({20, 300, 50, 40}, true)}));
  const std::vector<std::string> backgrounds = testing::LinesStarting(list, "clip.rect");
  // Each bar pushes its background, then clips its rows to the same rectangle.
  EXPECT_EQ(backgrounds, (std::vector<std::string>{
                             "clip.rect (10,10)-(110,50)", "clip.rect (10,10)-(110,50)",
                             "clip.rect (20,300)-(70,340)", "clip.rect (20,300)-(70,340)"}));
}

// Position and size are in Dp, while `expected` is in pixels after scaling. `name` becomes part of
// the test's name, so it must be unique and hold only letters, digits and underscores.
struct PngCase {
  const char* name;
  float scale;
  element::Color col;
  float x, y, width, height;
  std::vector<std::string> expected;
};

class DrawPngTest : public RendererTest, public ::testing::WithParamInterface<PngCase> {};

TEST_P(DrawPngTest, AddsTheBackingRectangleOnlyWhenTranslucent) {
  const PngCase& c = GetParam();
  // The scale has to be set before drawing, because drawPng converts its Dp arguments with it.
  r->SetScale(c.scale);
  r->drawPng(Frame(list), testing::SolidImage(48, 48, {0, 0, 0, 255}), c.x, c.y, c.width, c.height,
             c.col);
  EXPECT_EQ(Listing(list), c.expected);
}

// Alpha below 255 brings the backing, even at 0, where it paints nothing visible. A negative width
// is turned round: 18 - 16 = 2, so the box runs from 2 to 18 and the image starts at 2. With zero
// height the backing ops are still recorded, but there is no image to make, as ScaleImage needs
// both sides above 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawPngTest,
    ::testing::Values(
        PngCase{"Opaque",
                1,
                {0, 0, 0, 255},
                18,
                12,
                16,
                16,
                {"transform (18,12)", "image 16x16", "paint", "transform.pop"}},
        PngCase{"Translucent",
                1,
                {255, 0, 0, 128},
                18,
                12,
                16,
                16,
                {"clip.rect (18,12)-(34,28)", "color (255,0,0,128)", "paint", "clip.pop",
                 "transform (18,12)", "image 16x16", "paint", "transform.pop"}},
        PngCase{"FullyTransparent",
                1,
                {0, 0, 0, 0},
                18,
                12,
                16,
                16,
                {"clip.rect (18,12)-(34,28)", "color (0,0,0,0)", "paint", "clip.pop",
                 "transform (18,12)", "image 16x16", "paint", "transform.pop"}},
        PngCase{"NegativeWidth",
                1,
                {255, 0, 0, 128},
                18,
                12,
                -16,
                16,
                {"clip.rect (2,12)-(18,28)", "color (255,0,0,128)", "paint", "clip.pop",
                 "transform (2,12)", "image 16x16", "paint", "transform.pop"}},
        PngCase{"ZeroHeightPaintsOnlyTheBacking",
                1,
                {255, 0, 0, 128},
                18,
                12,
                16,
                0,
                {"clip.rect (18,12)-(34,12)", "color (255,0,0,128)", "paint", "clip.pop"}},
        // 18 × 1.3 = 23.4, 12 × 1.3 = 15.6, 16 × 1.3 = 20.8: each truncated on its own.
        PngCase{"Scale1_3",
                1.3f,
                {0, 0, 0, 255},
                18,
                12,
                16,
                16,
                {"transform (23,15)", "image 20x20", "paint", "transform.pop"}},
        PngCase{"Scale1_5",
                1.5f,
                {0, 0, 0, 255},
                18,
                12,
                16,
                16,
                {"transform (27,18)", "image 24x24", "paint", "transform.pop"}},
        PngCase{"Scale3IsTheImageAsItIs",
                3,
                {0, 0, 0, 255},
                18,
                12,
                16,
                16,
                {"transform (54,36)", "image 48x48", "paint", "transform.pop"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RendererTest, DrawPngOfNoImageAddsNothingEvenWhenTranslucent) {
  // This colour would bring a backing rectangle if there were an image, so an empty list shows
  // that the null image stops both.
  r->drawPng(Frame(list), nullptr, 18, 12, 16, 16, {255, 0, 0, 128});
  EXPECT_TRUE(list.Ops().empty());
}

// Gives the first image set in the list, or null when there is none. The pointer is borrowed and
// serves to compare identity: equal pointers mean the same scaled image was used.
const toolkit::image::Image* PaintedImage(const ops::OpList& list) {
  for (const ops::Op& op : list.Ops()) {
    if (const auto* set = std::get_if<ops::SetImage>(&op)) return set->Image.get();
  }
  return nullptr;
}

TEST_F(RendererTest, ScaledIconIsMadeOnceAndKeepsItsPicture) {
  const ImagePtr cut = r->icon("cut");
  ASSERT_NE(cut, nullptr);
  r->drawPng(Frame(list), cut, 18, 12, 16, 16, {0, 0, 0, 255});
  const toolkit::image::Image* first = PaintedImage(list);
  // Without the reset PaintedImage would find the first draw's op again, and the comparison below
  // would pass whatever the second draw did.
  list.Reset();
  r->drawPng(Frame(list), cut, 18, 12, 16, 16, {0, 0, 0, 255});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(PaintedImage(list), first) << "a steady frame reuses the scaled image";

  // Each target pixel averages a 3 × 3 block: colour stays black, coverage is the block's mean.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      int sum = 0;
      for (int dy = 0; dy < 3; ++dy) {
        for (int dx = 0; dx < 3; ++dx) sum += cut->At(3 * x + dx, 3 * y + dy)[3];
      }
      const std::uint8_t* px = first->At(x, y);
      // 48 / 16 is exactly 3, so all nine source pixels weigh the same. Rounding to a byte moves
      // the mean by at most 0.5, and the extra 0.0001 absorbs floating-point error: a sum of 1000
      // gives 111.11 and is stored as 111.
      EXPECT_NEAR(px[3], sum / 9.0, 0.5001) << x << "," << y;
      if (px[3] > 0) {
        EXPECT_EQ(px[0] + px[1] + px[2], 0);
      }
    }
  }
}

// Covers three states in one store: "copy" is whole, "cut" is present but cut off halfway, and
// "paste" was never added. Neither fault may make New fail or affect the good icon.
TEST(RendererNew, BrokenOrMissingIconsAreLeftOutSilently) {
  auto cut = icons::IconFS().Read("icons/cut.png");
  auto copy = icons::IconFS().Read("icons/copy.png");
  ASSERT_TRUE(cut.Ok() && copy.Ok());
  testing::IconStore store;
  store.Add("icons/copy.png", {copy.Value().begin(), copy.Value().end()});
  store.Add("icons/cut.png",
            {cut.Value().begin(), cut.Value().begin() + cut.Value().size() / 2});  // truncated
  const toolkit::embed::Files files = store.Files();

  shaper::testing::ScriptedShaper shp;
  std::unique_ptr<Renderer> r = New(Theme{14}, &shp, files);
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r->icon("copy"), nullptr);
  EXPECT_EQ(r->icon("cut"), nullptr);
  EXPECT_EQ(r->icon("paste"), nullptr);

  // The bar still draws; only the icon images are missing.
  ops::OpList list;
  // "cut" is wanted twice, in the left icons and at the start of row 2, and both places must do
  // without it.
  r->Draw(
      Frame(list),
      ListOf({element::StatusBar("", {10, 10, 370, 80}, true, "name", {"cut"}, {}, false, true)}));
  EXPECT_FALSE(list.Ops().empty());
  EXPECT_TRUE(testing::LinesStarting(list, "image").empty());
}

TEST_F(RendererTest, ScaleZeroIsAcceptedAndMakesEveryLengthZero) {
  r->SetScale(0);
  EXPECT_EQ(r->toPx(16), 0);
  EXPECT_EQ(r->toPx(-1e9f), 0);
  // A usable scale after zero restores normal conversion, so nothing from the zero scale sticks.
  // toDp divides, 13 / 1.3, and is compared with a tolerance because 1.3 has no exact float value.
  r->SetScale(1.3f);
  EXPECT_EQ(r->toPx(16), 20);
  EXPECT_EQ(r->toPx(12), 15);
  EXPECT_FLOAT_EQ(r->toDp(13), 10);
}

}  // namespace
}  // namespace vell::render
