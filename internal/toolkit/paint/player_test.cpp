// The player on its own: which fills an operation list turns into, with no painter under it.
#include "internal/toolkit/paint/player.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vell::toolkit::paint {
namespace {

// Runs the player against a sink that only records, so the tests can compare fills without
// drawing. Recorder copies each Fill as it arrives, reducing the image to whether one was set, and
// the Play helper returns the copies for a frame of 100 by 80 pixels. The outline pointers still
// lead into the list that was played, so a test must keep that list alive and unchanged while it
// looks at them.
struct Recorded {
  IntRect Area;
  const ops::Path* Outline;
  ops::Point OutlineOrigin;
  bool Image;
  IntRect ImageArea;
  ops::Color Color;
};

class Recorder : public FillSink {
 public:
  void Fill(const paint::Fill& fill) override {
    fills.push_back({fill.Area, fill.Outline, fill.OutlineOrigin, fill.Image != nullptr,
                     fill.ImageArea, fill.Color});
  }
  std::vector<Recorded> fills;
};

std::vector<Recorded> Play(const ops::OpList& list) {
  // A new player and recorder each time, so no state carries over from one play to the next.
  Player player;
  Recorder recorder;
  player.Play(list, 100, 80, recorder);
  return recorder.fills;
}

TEST(Player, ClipRectanglesFollowTheTranslationRoundedToWholePixels) {
  ops::OpList list;
  ops::TransformToken at = list.PushOffset({10.5f, -0.5f});  // rounds to (11, 0)
  ops::ClipToken clip = list.PushClip(ops::Rect{-20, 5, 30, 200});
  list.SetColor({1, 2, 3, 4});
  list.Paint();
  clip.Pop();
  at.Pop();
  const std::vector<Recorded> fills = Play(list);
  ASSERT_EQ(fills.size(), 1u);
  // Shifted by (11, 0), the rectangle spans x from -9 to 41 and y from 5 to 200; the frame cuts
  // the left edge to 0 and the bottom to 80.
  EXPECT_EQ(fills[0].Area, (IntRect{0, 5, 41, 80})) << "cut to the frame";
  EXPECT_EQ(fills[0].Color, (ops::Color{1, 2, 3, 4}));
}

TEST(Player, AnImageFillsItsOwnRectangleAtTheRoundedOrigin) {
  auto img = std::make_shared<image::Image>(image::Image::Blank(8, 6));
  ops::OpList list;
  // Pushed before the offset, so the clip stays at the frame's origin while the image moves.
  ops::ClipToken clip = list.PushClip(ops::Rect{0, 0, 24, 100});
  ops::TransformToken at = list.PushOffset({19.6f, 3.2f});
  list.SetImage(img);
  list.Paint();
  at.Pop();
  clip.Pop();
  const std::vector<Recorded> fills = Play(list);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_TRUE(fills[0].Image);
  // The origin (19.6, 3.2) rounds to (20, 3), and adding the 8 by 6 size gives (28, 9).
  EXPECT_EQ(fills[0].ImageArea, (IntRect{20, 3, 28, 9}));
  // The clip ends at x = 24, so half the image's width remains, while ImageArea above stays whole.
  EXPECT_EQ(fills[0].Area, (IntRect{20, 3, 24, 9}));
}

TEST(Player, PaintsThatCannotChangeAPixelAreNotHandedOn) {
  ops::OpList list;
  list.SetColor({255, 0, 0, 0});
  list.Paint();  // wholly transparent
  list.SetImage(nullptr);
  list.Paint();  // no image
  ops::ClipToken empty = list.PushClip(ops::Path());
  // Sets an opaque colour first, so that the clip alone can be the reason nothing is painted, here
  // and in the next case.
  list.SetColor({0, 0, 0, 255});
  list.Paint();  // the empty outline clips everything away
  empty.Pop();
  ops::ClipToken away = list.PushClip(ops::Rect{200, 0, 300, 10});
  list.Paint();  // outside the frame
  away.Pop();
  list.SetImage(std::make_shared<image::Image>(image::Image::Blank(0, 0)));
  list.Paint();  // an image with no pixels
  EXPECT_TRUE(Play(list).empty());
}

TEST(Player, TheInnermostOutlineReplacesAnOuterOneWithItsOwnOrigin) {
  const ops::Path outer = ops::PathBuilder().MoveTo({0, 0}).LineTo({9, 0}).LineTo({0, 9}).Build();
  const ops::Path inner = ops::PathBuilder().MoveTo({0, 0}).LineTo({5, 0}).LineTo({0, 5}).Build();
  ops::OpList list;
  ops::ClipToken first = list.PushClip(outer);
  ops::TransformToken at = list.PushOffset({2.25f, 3.5f});
  ops::ClipToken second = list.PushClip(inner);
  // No colour is set in this test; the opaque black a play starts with is enough to produce fills.
  list.Paint();
  second.Pop();
  at.Pop();
  list.Paint();
  first.Pop();
  const std::vector<Recorded> fills = Play(list);
  ASSERT_EQ(fills.size(), 2u);
  // Compares shapes rather than Path addresses, because the list holds its own Path objects that
  // share the same outlines.
  EXPECT_EQ(fills[0].Outline->Parts()[0].Shape, inner.Parts()[0].Shape);
  EXPECT_EQ(fills[0].OutlineOrigin, (ops::Point{2.25f, 3.5f}));
  EXPECT_EQ(fills[1].Outline->Parts()[0].Shape, outer.Parts()[0].Shape);
  // Popping the inner clip brings back the outer one with the origin from its own push, which came
  // before any offset.
  EXPECT_EQ(fills[1].OutlineOrigin, (ops::Point{}));
}

TEST(Player, MacrosPlayOnlyThroughCallsAndAnUnstoppedOneEndsTheList) {
  ops::OpList list;
  ops::Recording rec = list.Record();
  list.Paint();
  ops::Call call = rec.Stop();
  list.Add(call);
  ops::Recording outer = list.Record();
  list.Add(call);
  list.Add(call);
  ops::Call twice = outer.Stop();
  list.Add(twice);
  // The direct call paints once and the call to the outer macro twice. The recorded bodies add
  // nothing where they stand.
  EXPECT_EQ(Play(list).size(), 3u);
  ops::Recording never = list.Record();
  // Marks the recording as deliberately left open, which avoids an unused-variable warning.
  static_cast<void>(never);
  list.Paint();
  list.Add(twice);
  // Still 3: the ops ahead of the open recording play as before, while the paint and the call
  // after its marker are not reached.
  EXPECT_EQ(Play(list).size(), 3u);
}

}  // namespace
}  // namespace vell::toolkit::paint
