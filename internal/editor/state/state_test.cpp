// The editor screen layout for ordinary and degenerate sizes, and the State around it.
#include "internal/editor/state/state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>

namespace vell::state {
namespace {

using element::BarAlignment;
using element::BottomBar;
using element::Region;
using element::StatusBar;

// Layouts are built for chosen sizes and compared with regions worked out by hand, covering
// content, plain arithmetic, NaN and the independence of separate calls, and then the State that
// holds a layout. The two accessors fetch the concrete bar from its fixed slot; at() throws if the
// slot is absent and std::get if it holds another kind, so a changed order fails at once. The
// references they return are usable only while the list is alive.
const StatusBar& statusBarOf(const element::List& elems) {
  return std::get<StatusBar>(elems->at(0).Record());
}
const BottomBar& bottomBarOf(const element::List& elems) {
  return std::get<BottomBar>(elems->at(1).Record());
}

TEST(EditorLayout, GivesTheStatusBarThenTheBottomBarWithTheDemoContent) {
  const element::List elems = EditorLayout(390, 844);
  // Stops the test on a wrong count, before the accessors index into the list.
  ASSERT_EQ(elems->size(), 2u);

  const StatusBar& status = statusBarOf(elems);
  EXPECT_EQ(status.ID(), "");
  EXPECT_EQ(status.Region(), (Region{10, 10, 370, 80}));
  EXPECT_TRUE(status.Visible());
  EXPECT_EQ(status.Filename,
            "very_long_filename_that_does_not_fit_on_a_single_line_and_it_just_keeps_on_going_"
            "and_going_and_going_and_going_and_going.txt");
  EXPECT_EQ(status.Filename.size(), 124u);
  // The layout passes true for cutCopy, copy and paste, yet a single entry is expected here.
  EXPECT_EQ(status.IconLeft, std::vector<std::string>{"cut"});
  EXPECT_EQ(status.IconRow, std::vector<std::string>{"search"});
  EXPECT_FALSE(status.ConflictIcon);
  EXPECT_TRUE(status.Search);

  const BottomBar& bottom = bottomBarOf(elems);
  EXPECT_EQ(bottom.ID(), "");
  EXPECT_EQ(bottom.Region(), (Region{10, 810, 370, 24}));
  EXPECT_TRUE(bottom.Visible());
  EXPECT_EQ(bottom.CursorPos, "Ln 47, Col 12");
  EXPECT_EQ(bottom.CursorAlign, BarAlignment::BarLeft);
  EXPECT_EQ(bottom.BytePos, "1024 / 50000");
  EXPECT_EQ(bottom.BytePosAlign, BarAlignment::BarCenter);
  EXPECT_TRUE(bottom.WordWrap);
  EXPECT_EQ(bottom.WrapAlign, BarAlignment::BarRight);
}

struct LayoutCase {
  unit::Dp width, height;
  Region status, bottom;
};

TEST(EditorLayout, FollowsTheSizeWithoutClamping) {
  // Bar width is width - 20 and the bottom bar's y is height - 34: a width of 15 gives -5, and
  // heights of 30 and 100 give -4 and 66, the latter inside the status bar's span of 10 to 90.
  const LayoutCase cases[] = {
      {390, 844, {10, 10, 370, 80}, {10, 810, 370, 24}},
      {780, 1688, {10, 10, 760, 80}, {10, 1654, 760, 24}},
      {15, 844, {10, 10, -5, 80}, {10, 810, -5, 24}},    // narrower than both margins
      {390, 30, {10, 10, 370, 80}, {10, -4, 370, 24}},   // shorter than margin and bottom bar
      {390, 100, {10, 10, 370, 80}, {10, 66, 370, 24}},  // bottom bar overlaps the status bar
  };
  for (const LayoutCase& c : cases) {
    const element::List elems = EditorLayout(c.width, c.height);
    EXPECT_EQ(elems->at(0).Region(), c.status) << c.width << " x " << c.height;
    EXPECT_EQ(elems->at(1).Region(), c.bottom) << c.width << " x " << c.height;
  }
}

TEST(EditorLayout, NotANumberSpoilsOnlyTheFieldsItFeeds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const element::List nanWidth = EditorLayout(nan, 844);
  for (const element::Element& elem : *nanWidth) {
    // NaN differs even from itself, so comparing whole regions would fail; the fields are checked
    // one by one.
    EXPECT_TRUE(std::isnan(elem.Region().W));
    EXPECT_EQ(elem.Region().X, 10);
  }
  EXPECT_EQ(nanWidth->at(1).Region().Y, 810);

  const element::List nanHeight = EditorLayout(390, nan);
  // The height does not reach the status bar, so its whole region can still be compared.
  EXPECT_EQ(nanHeight->at(0).Region(), (Region{10, 10, 370, 80}));
  const Region bottom = nanHeight->at(1).Region();
  EXPECT_TRUE(std::isnan(bottom.Y));
  EXPECT_EQ(bottom.X, 10);
  EXPECT_EQ(bottom.W, 370);
  EXPECT_EQ(bottom.H, 24);
}

TEST(EditorLayout, EveryCallBuildsAnEqualListSharingNothing) {
  const element::List first = EditorLayout(390, 844);
  const element::List second = EditorLayout(390, 844);
  EXPECT_EQ(*first, *second);
  // Both lists are alive, so different addresses mean separate objects; equal content alone would
  // also hold for one shared list.
  EXPECT_NE(first.get(), second.get());
  EXPECT_NE(&statusBarOf(first), &statusBarOf(second));
  EXPECT_NE(&bottomBarOf(first), &bottomBarOf(second));
  EXPECT_NE(statusBarOf(first).IconLeft.data(), statusBarOf(second).IconLeft.data());
  EXPECT_NE(statusBarOf(first).Filename.data(), statusBarOf(second).Filename.data());
}

TEST(State, StartsAtScaleOneAndSetScaleLaysOutAgain) {
  std::unique_ptr<State> s = NewState(780, 1688);
  EXPECT_EQ(s->ScreenWidth, 780);
  EXPECT_EQ(s->ScreenHeight, 1688);
  EXPECT_EQ(s->Scale, 1);
  EXPECT_EQ(*s->Elems, *EditorLayout(780, 1688));

  // This copy keeps the old list alive, so the new one cannot land at its address and make the
  // pointer check fail by chance.
  const element::List before = s->Elems;
  s->SetScale(2.5f);
  EXPECT_EQ(s->Scale, 2.5f);
  EXPECT_NE(s->Elems.get(), before.get());
  EXPECT_EQ(*s->Elems, *before);
}

}  // namespace
}  // namespace vell::state
