// The whole editor screen at 390 × 844 on real pixels: bar backgrounds exactly, and each item
// of the bars inside the place it belongs.
#include "cmd/vell-snapshot/snapshot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vell::snapshot {
namespace {

using toolkit::image::Image;

struct Rect {
  int minX, minY, maxX, maxY;  // max exclusive
  bool Contains(int x, int y) const { return x >= minX && x < maxX && y >= minY && y < maxY; }
};

constexpr Rect kStatusBar{10, 10, 380, 90};
constexpr Rect kBottomBar{10, 810, 380, 834};

bool Is(const Image& img, int x, int y, std::uint8_t grey) {
  const std::uint8_t* px = img.At(x, y);
  return px[0] == grey && px[1] == grey && px[2] == grey && px[3] == 255;
}
bool Dark(const Image& img, int x, int y) {
  const std::uint8_t* px = img.At(x, y);
  return std::max({px[0], px[1], px[2]}) < 150;
}
bool Coloured(const Image& img, int x, int y) {
  const std::uint8_t* px = img.At(x, y);
  return std::max({px[0], px[1], px[2]}) - std::min({px[0], px[1], px[2]}) > 60;
}
// Anything drawn over the bar's grey.
bool Ink(const Image& img, int x, int y) { return !Is(img, x, y, 230); }

class ScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The target is never destroyed: tearing EGL down unloads the Mesa driver, whose own
    // allocations LeakSanitizer would then report as leaks it cannot name.
    static toolkit::gpu::Offscreen* target = [] {
      auto made = toolkit::gpu::Offscreen::Create(390, 844);
      return made.Ok() ? std::move(made).Value().release() : nullptr;
    }();
    ASSERT_NE(target, nullptr) << "no offscreen target";
    screen = new Image(RenderScreen({390, 844, 1}, *target));
  }
  static void TearDownTestSuite() {
    delete screen;
    screen = nullptr;
  }
  // Counts the pixels of `area` for which `test` holds, and those of `area` outside `allowed`.
  template <class Test>
  static std::pair<int, int> Count(Rect area, Rect allowed, Test test) {
    int inside = 0, outside = 0;
    for (int y = area.minY; y < area.maxY; ++y) {
      for (int x = area.minX; x < area.maxX; ++x) {
        if (!test(*screen, x, y)) continue;
        (allowed.Contains(x, y) ? inside : outside)++;
      }
    }
    return {inside, outside};
  }
  static Image* screen;
};
Image* ScreenTest::screen = nullptr;

TEST_F(ScreenTest, BarBackgroundsExactlyAndWhiteElsewhere) {
  ASSERT_EQ(screen->Width, 390);
  ASSERT_EQ(screen->Height, 844);
  int wrong = 0;
  for (int y = 0; y < 844; ++y) {
    for (int x = 0; x < 390; ++x) {
      const bool inBar = kStatusBar.Contains(x, y) || kBottomBar.Contains(x, y);
      if (!inBar && !Is(*screen, x, y, 255)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels outside the bars that are not white";
  // The bars' edge rows and columns carry nothing but the grey.
  for (const Rect& bar : {kStatusBar, kBottomBar}) {
    for (int x = bar.minX; x < bar.maxX; ++x) {
      EXPECT_TRUE(Is(*screen, x, bar.minY, 230)) << x << "," << bar.minY;
      EXPECT_TRUE(Is(*screen, x, bar.maxY - 1, 230)) << x << "," << bar.maxY - 1;
    }
    for (int y = bar.minY; y < bar.maxY; ++y) {
      EXPECT_TRUE(Is(*screen, bar.minX, y, 230)) << bar.minX << "," << y;
      EXPECT_TRUE(Is(*screen, bar.maxX - 1, y, 230)) << bar.maxX - 1 << "," << y;
    }
  }
}

TEST_F(ScreenTest, CutIconFillsItsTwoSlots) {
  // The left column of the bar holds nothing but the two 16 × 16 icons.
  const Rect column{10, 10, 44, 90};
  const Rect slot1{18, 12, 34, 28}, slot2{18, 36, 34, 52};
  int inSlot1 = 0, inSlot2 = 0, stray = 0;
  for (int y = column.minY; y < column.maxY; ++y) {
    for (int x = column.minX; x < column.maxX; ++x) {
      if (!Ink(*screen, x, y)) continue;
      if (slot1.Contains(x, y)) {
        ++inSlot1;
      } else if (slot2.Contains(x, y)) {
        ++inSlot2;
      } else {
        ++stray;
      }
    }
  }
  EXPECT_GT(inSlot1, 40);
  EXPECT_GT(inSlot2, 40);
  EXPECT_EQ(stray, 0) << "ink of the left column outside both slots";
}

TEST_F(ScreenTest, FileNameShortenedWithThreeDotsWithinItsBox) {
  const Rect row1{44, 10, 380, 34};
  auto [inside, outside] = Count(row1, Rect{46, 12, 372, 34}, Dark);
  EXPECT_GT(inside, 300);
  EXPECT_EQ(outside, 0);
  // The name ends in "...": its last columns of ink are dots, low on the line.
  int lastX = 0;
  for (int y = row1.minY; y < row1.maxY; ++y) {
    for (int x = row1.minX; x < row1.maxX; ++x) {
      if (Dark(*screen, x, y)) lastX = std::max(lastX, x);
    }
  }
  ASSERT_GT(lastX, 200);
  int topOfDots = row1.maxY;
  for (int y = row1.minY; y < row1.maxY; ++y) {
    for (int x = lastX - 10; x <= lastX; ++x) {
      if (Dark(*screen, x, y)) topOfDots = std::min(topOfDots, y);
    }
  }
  EXPECT_GE(topOfDots, 12 + 11) << "only dots near the baseline at the end of the name";
}

TEST_F(ScreenTest, SecondRowGlyphsStandWhereTheyBelong) {
  const Rect row2{44, 34, 380, 62};
  // "⎘" at 54 and 90, "🔍" at 336; nothing else on the row.
  int stray = 0, first = 0, second = 0, search = 0, colouredSearch = 0;
  for (int y = row2.minY; y < row2.maxY; ++y) {
    for (int x = row2.minX; x < row2.maxX; ++x) {
      if (!Ink(*screen, x, y)) continue;
      if (x >= 53 && x < 72) {
        ++first;
      } else if (x >= 89 && x < 108) {
        ++second;
      } else if (x >= 335 && x < 358) {
        ++search;
        colouredSearch += Coloured(*screen, x, y) ? 1 : 0;
      } else {
        ++stray;
      }
    }
  }
  EXPECT_GT(first, 20);
  EXPECT_GT(second, 20);
  EXPECT_GT(colouredSearch, 5) << "the emoji keeps its colours";
  EXPECT_GE(search, colouredSearch);
  EXPECT_EQ(stray, 0);
}

TEST_F(ScreenTest, BottomTextsAtLeftCentreAndRight) {
  // Columns with ink on the bottom bar, grouped into runs separated by gaps of 20 px or more.
  std::vector<std::pair<int, int>> groups;
  for (int x = kBottomBar.minX; x < kBottomBar.maxX; ++x) {
    bool ink = false;
    for (int y = kBottomBar.minY; y < kBottomBar.maxY; ++y) ink = ink || Dark(*screen, x, y);
    if (!ink) continue;
    if (groups.empty() || x - groups.back().second > 20) {
      groups.push_back({x, x});
    } else {
      groups.back().second = x;
    }
  }
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_GE(groups[0].first, 18);
  EXPECT_LE(groups[0].first, 20);
  EXPECT_NEAR((groups[1].first + groups[1].second) / 2.0, 195, 3);
  EXPECT_LE(groups[2].second, 372);
  EXPECT_GE(groups[2].second, 366);
}

}  // namespace
}  // namespace vell::snapshot
