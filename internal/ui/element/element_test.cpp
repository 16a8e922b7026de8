// The bar constructors, the Element value over each record, and the readable description.
#include "internal/ui/element/element.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vell::element {
namespace {

// Checks element records purely as values, with no renderer or shaper involved. The records'
// defaulted equality takes in the private id, region and visibility as well as the public fields,
// so comparing two bars covers the whole record. The tests share just this constant region, so
// they can run in any order.
const Region someRegion{10, 20, 300, 40};

TEST(NewStatusBar, BuildsTheVisibleBarWithItsIconLists) {
  // The last two arguments differ on purpose: conflictIcon and search are adjacent bools, and
  // swapping them would fail the checks below.
  const StatusBar bar = NewStatusBar(someRegion, "notes.txt", true, true, true, true, true, false);
  EXPECT_EQ(bar.ID(), "");
  EXPECT_EQ(bar.Region(), someRegion);
  EXPECT_TRUE(bar.Visible());
  EXPECT_EQ(bar.Filename, "notes.txt");
  EXPECT_EQ(bar.IconLeft, std::vector<std::string>{"cut"});
  EXPECT_EQ(bar.IconRow, std::vector<std::string>{"search"});
  EXPECT_TRUE(bar.ConflictIcon);
  EXPECT_FALSE(bar.Search);
}

TEST(NewStatusBar, IconFlagsLeaveTheRecordUnchanged) {
  const StatusBar reference =
      NewStatusBar(someRegion, "a.txt", false, false, false, false, false, true);
  // Each of the four low bits drives one ignored parameter, and a nonzero mask result converts to
  // true: flags 5 sets filenameExp and copy. The last two arguments must match the reference,
  // because the bar stores them.
  for (int flags = 0; flags < 16; ++flags) {
    const StatusBar bar =
        NewStatusBar(someRegion, "a.txt", flags & 1, flags & 2, flags & 4, flags & 8, false, true);
    EXPECT_EQ(bar, reference) << "flags " << flags;
  }
}

TEST(NewStatusBar, EveryCallHoldsListsOfItsOwn) {
  const StatusBar first =
      NewStatusBar(someRegion, "a.txt", false, false, false, false, false, true);
  const StatusBar second =
      NewStatusBar(someRegion, "a.txt", false, false, false, false, false, true);
  // Distinct addresses prove separate storage because both bars are alive and each list holds one
  // item; two empty vectors could both return null.
  EXPECT_NE(first.IconLeft.data(), second.IconLeft.data());
  EXPECT_NE(first.IconRow.data(), second.IconRow.data());
}

TEST(NewBottomBar, PlacesItemsLeftCentreRightWhateverTheWrapState) {
  for (bool wordWrap : {true, false}) {
    const BottomBar bar = NewBottomBar(someRegion, "Ln 1, Col 1", "0 / 10", wordWrap);
    EXPECT_EQ(bar.ID(), "");
    EXPECT_EQ(bar.Region(), someRegion);
    EXPECT_TRUE(bar.Visible());
    EXPECT_EQ(bar.CursorPos, "Ln 1, Col 1");
    EXPECT_EQ(bar.BytePos, "0 / 10");
    EXPECT_EQ(bar.WordWrap, wordWrap);
    EXPECT_EQ(bar.CursorAlign, BarAlignment::BarLeft);
    EXPECT_EQ(bar.BytePosAlign, BarAlignment::BarCenter);
    EXPECT_EQ(bar.WrapAlign, BarAlignment::BarRight);
  }
}

// The bottom bar appends this word to "Wrap:", so changing it also changes the text on screen.
TEST(BoolToString, OnAndOff) {
  EXPECT_EQ(boolToString(true), "On");
  EXPECT_EQ(boolToString(false), "Off");
}

TEST(Element, ForwardsRegionAndVisibilityOfEachRecordKind) {
  const Region a{1, 2, 3, 4};
  const Region b{5, 6, 7, 8};
  // The order must follow the alternatives of AnyRecord, since the loop compares each variant
  // index with the array position.
  const Element elems[] = {
      ListView("list", a, true, {{"row", "sub", true}}, 0, 0),
      Button("ok", b, false, "OK", true, true),
      Label("title", a, false, "Hi", TextAlign::AlignCenter, 0, Color{0, 0, 0, 255}, true),
      NewStatusBar(b, "f", false, false, false, false, false, false),
      NewBottomBar(a, "c", "b", false),
  };
  const Region wantRegions[] = {a, b, a, b, a};
  const bool wantVisible[] = {true, false, false, true, true};
  for (std::size_t i = 0; i < std::size(elems); ++i) {
    EXPECT_EQ(elems[i].Record().index(), i);
    EXPECT_EQ(elems[i].Region(), wantRegions[i]) << i;
    EXPECT_EQ(elems[i].Visible(), wantVisible[i]) << i;
  }
}

TEST(Describe, NamesEveryFieldOfTheRecord) {
  const List elems = std::make_shared<const std::vector<Element>>(std::vector<Element>{
      NewStatusBar({10, 10, 370, 80}, "a.txt", false, false, false, false, false, true),
      NewBottomBar({10, 810, 370, 24}, "Ln 1, Col 2", "3 / 4", true),
  });
  // Every element ends in a newline, the last one included. WordWrap reads On, while the other
  // bools read true or false.
  EXPECT_EQ(Describe(elems),
            "StatusBar{id=\"\" region={10, 10, 370, 80} visible=true Filename=\"a.txt\" "
            "IconLeft=[\"cut\"] IconRow=[\"search\"] ConflictIcon=false Search=true}\n"
            "BottomBar{id=\"\" region={10, 810, 370, 24} visible=true CursorPos=\"Ln 1, Col 2\" "
            "CursorAlign=BarLeft BytePos=\"3 / 4\" BytePosAlign=BarCenter WordWrap=On "
            "WrapAlign=BarRight}\n");
  // An empty list is an empty vector, not a null pointer, and yields no newline.
  EXPECT_EQ(Describe(std::make_shared<const std::vector<Element>>()), "");
}

}  // namespace
}  // namespace vell::element
