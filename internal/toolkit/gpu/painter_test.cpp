// Pixel tests of the painters, rendered offscreen by the GL painter on llvmpipe and by the CPU
// painter, with the same expectations: clips, outlines (coverage and winding), images,
// transforms, macros, calls, blending and the steady state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>

#include "internal/toolkit/gpu/gpu.hpp"
#include "internal/toolkit/raster/raster.hpp"

namespace vell::toolkit::gpu {
namespace {

using ops::Color;
using ops::OpList;
using ops::Point;
using ops::Rect;

// kWhite is also the default background of Target::Render, so in tests that pass no background an
// untouched pixel must read back as kWhite.
constexpr Color kWhite{255, 255, 255, 255};
constexpr Color kBlack{0, 0, 0, 255};
constexpr Color kRed{255, 0, 0, 255};

// Takes the four bytes in R, G, B, A order. The coordinates go to At as they are, so callers keep
// them inside the image.
Color PixelAt(const image::Image& img, int x, int y) {
  const std::uint8_t* p = img.At(x, y);
  return Color{p[0], p[1], p[2], p[3]};
}

// The longest result, "(255,255,255,255)", is 17 characters and a terminator, well within the
// 32-byte buffer.
std::string Describe(Color c) {
  char text[32];
  std::snprintf(text, sizeof text, "(%d,%d,%d,%d)", c.R, c.G, c.B, c.A);
  return text;
}

// Checks every pixel against `expected(x, y)`; reports the first few mismatches.
void ExpectPixels(const image::Image& img, const std::function<Color(int, int)>& expected) {
  int mismatches = 0;
  for (int y = 0; y < img.Height; ++y) {
    for (int x = 0; x < img.Width; ++x) {
      const Color want = expected(x, y), got = PixelAt(img, x, y);
      // The counter goes up only for pixels that differ. From the sixth on they are counted but
      // not reported, so a wholly wrong frame gives five messages and the total from the check
      // after the loops.
      if (want != got && ++mismatches <= 5) {
        ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << Describe(got) << ", want "
                      << Describe(want);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

ops::Path Triangle(Point a, Point b, Point c) {
  return ops::PathBuilder().MoveTo(a).LineTo(b).LineTo(c).Close().Build();
}

// A path is filled by making it the clip and painting through it. The clip is popped before
// returning, so it does not cut what the caller adds next, but the colour stays set in the list.
void FillPath(OpList& list, const ops::Path& path, Color color) {
  ops::ClipToken clip = list.PushClip(path);
  list.SetColor(color);
  list.Paint();
  clip.Pop();
}

// Every case runs on desktop GL and on GLES, the two kinds of context a window may have, and
// on the CPU painter.
enum class Kind { DesktopGl, Gles, Cpu };

const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::DesktopGl:
      return "DesktopGl";
    case Kind::Gles:
      return "Gles";
    case Kind::Cpu:
      return "Cpu";
  }
  // Reached only by a value outside the enumerators; the switch returns for each of the three.
  return "";
}
// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the same namespace as Kind.
void PrintTo(Kind kind, std::ostream* os) { *os << NameOf(kind); }

// What both painters count, by the GL painter's names.
struct Stats {
  int MasksRasterised = 0;
  int MaskCacheHits = 0;
  int Quads = 0;                 // the CPU painter's composites: one per fill or mask part
  int TexturesUploaded = 0;      // the CPU painter's images premultiplied
  std::optional<int> DrawCalls;  // GL only
};

class Target {
 public:
  virtual ~Target() = default;
  // The default background belongs to this declaration. The overrides have none, and it applies
  // because the tests call through a Target pointer.
  virtual image::Image Render(const OpList& list, Color background = kWhite) = 0;
  virtual Stats LastStats() const = 0;
  // Does nothing unless overridden, so the test that releases the compiler runs unchanged on the
  // CPU painter.
  virtual void ReleaseCompiler() {}
};

class GlTarget : public Target {
 public:
  explicit GlTarget(std::unique_ptr<Offscreen> offscreen) : offscreen_(std::move(offscreen)) {}
  image::Image Render(const OpList& list, Color background) override {
    return offscreen_->Render(list, background);
  }
  Stats LastStats() const override {
    const PainterStats& s = offscreen_->GetPainter().LastStats();
    return {s.MasksRasterised, s.MaskCacheHits, s.Quads, s.TexturesUploaded, s.DrawCalls};
  }
  void ReleaseCompiler() override { offscreen_->GetPainter().ReleaseCompiler(); }

 private:
  std::unique_ptr<Offscreen> offscreen_;
};

class CpuTarget : public Target {
 public:
  CpuTarget(int widthPx, int heightPx) : offscreen_(widthPx, heightPx) {}
  image::Image Render(const OpList& list, Color background) override {
    return offscreen_.Render(list, background);
  }
  Stats LastStats() const override {
    const raster::PainterStats& s = offscreen_.GetPainter().LastStats();
    // The last {} leaves DrawCalls empty rather than zero, which is how tests know to skip their
    // draw call checks.
    return {s.MasksRasterised, s.MaskCacheHits, s.Composites, s.ImagesPremultiplied, {}};
  }

 private:
  // mutable gives the const LastStats non-const access to this member, which is held by value.
  // GlTarget needs no such thing, as a const unique_ptr still yields a non-const object.
  mutable raster::Offscreen offscreen_;
};

// Returns null when the GL context cannot be created, after recording the reason. It uses EXPECT
// because ASSERT cannot be used in a function that returns a value, so callers must check the
// result themselves.
std::unique_ptr<Target> MakeTarget(Kind kind, int sizePx) {
  if (kind == Kind::Cpu) return std::make_unique<CpuTarget>(sizePx, sizePx);
  auto created = Offscreen::Create(sizePx, sizePx, kind == Kind::Gles ? GlApi::Es : GlApi::Desktop);
  EXPECT_TRUE(created.Ok()) << created.ErrorText();
  if (!created.Ok()) return nullptr;
  return std::make_unique<GlTarget>(std::move(created).Value());
}

// GoogleTest builds a new fixture for each test, so each starts with an empty list and a new
// target. The exact counts of masks and uploads in the tests below depend on that.
class PainterTest : public testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");  // offscreen rendering must not need one
    unsetenv("WAYLAND_DISPLAY");
    target_ = MakeTarget(GetParam(), kSizePx);
    // A fatal failure in SetUp keeps the test body from running, so the bodies may use target_
    // without a null check.
    ASSERT_NE(target_, nullptr);
  }

  static constexpr int kSizePx = 64;
  std::unique_ptr<Target> target_;
  OpList list_;
};

TEST_P(PainterTest, ClipRectangleFillCoversExactlyItsPixels) {
  // Rectangles are half-open: columns 10 to 29 and rows 12 to 19 are filled, while column 30 and
  // row 20 stay white.
  ops::ClipToken clip = list_.PushClip(Rect{10, 12, 30, 20});
  list_.SetColor(kRed);
  list_.Paint();
  clip.Pop();
  ExpectPixels(target_->Render(list_), [](int x, int y) {
    return (x >= 10 && x < 30 && y >= 12 && y < 20) ? kRed : kWhite;
  });
}

TEST_P(PainterTest, NestedClipsIntersectAfterTranslation) {
  ops::ClipToken outer = list_.PushClip(Rect{0, 0, 40, 40});
  // The offset moves only what is pushed after it. The outer clip stays at (0,0)-(40,40), so its
  // intersection with the moved inner clip is the square (30,30)-(40,40).
  ops::TransformToken offset = list_.PushOffset({10, 10});
  ops::ClipToken inner = list_.PushClip(Rect{20, 20, 60, 60});  // (30,30)-(70,70) on screen
  list_.SetColor(kRed);
  list_.Paint();
  inner.Pop();
  offset.Pop();
  list_.SetColor(kBlack);  // the outer clip alone is in force again
  // The strip is 64 wide, but the outer clip still cuts it at x = 40. Popping too much would let
  // black run to the right edge.
  ops::ClipToken strip = list_.PushClip(Rect{0, 0, 64, 2});
  list_.Paint();
  strip.Pop();
  outer.Pop();
  ExpectPixels(target_->Render(list_, {0, 0, 255, 255}), [](int x, int y) {
    if (x >= 30 && x < 40 && y >= 30 && y < 40) return kRed;
    if (x < 40 && y < 2) return kBlack;
    return Color{0, 0, 255, 255};
  });
}

TEST_P(PainterTest, TriangleHasFullInsidePartialEdgeAndNoOutsideCoverage) {
  // Right angle at (10,10); the hypotenuse x + y = 60 crosses pixels diagonally.
  FillPath(list_, Triangle({10, 10}, {50, 10}, {10, 50}), kBlack);
  image::Image img = target_->Render(list_);
  int partial = 0;
  for (int y = 0; y < kSizePx; ++y) {
    for (int x = 0; x < kSizePx; ++x) {
      const Color c = PixelAt(img, x, y);
      // Pixel (x, y) spans to (x + 1, y + 1), so it lies wholly inside when its far corner
      // satisfies x + y + 2 <= 60, and wholly outside when its near corner has x + y >= 60. What
      // remains is x + y = 59, whose corners sum to 59 and 61, so the edge cuts the pixel exactly
      // in half.
      const bool inside = x >= 10 && y >= 10 && x + y + 2 <= 60;
      const bool outside = x < 10 || y < 10 || x + y >= 60;
      if (inside) {
        EXPECT_EQ(c, kBlack) << x << "," << y;
      } else if (outside) {
        EXPECT_EQ(c, kWhite) << x << "," << y;
      } else {
        ++partial;
        EXPECT_GT(c.R, 0) << x << "," << y;
        EXPECT_LT(c.R, 255) << x << "," << y;
        EXPECT_NEAR(c.R, 128, 3) << "a pixel halved by the edge is half covered";
      }
    }
  }
  EXPECT_EQ(partial, 40);  // x + y == 59 for x in [10, 49]
}

TEST_P(PainterTest, RingFollowsNonZeroWinding) {
  struct Case {
    const char* name;
    bool innerReversed;
    Color hole;
  };
  // The outer square adds one to the winding number. An inner square in the same direction makes
  // it two inside, which is filled; a reversed one makes it zero, a hole. An even-odd rule would
  // leave a hole in both cases and fail the first.
  for (const Case& c : {Case{"same direction fills the hole", false, kBlack},
                        Case{"opposite direction leaves a hole", true, kWhite}}) {
    SCOPED_TRACE(c.name);
    ops::PathBuilder ring;
    ring.MoveTo({10, 10}).LineTo({50, 10}).LineTo({50, 50}).LineTo({10, 50}).Close();
    if (c.innerReversed) {
      ring.MoveTo({20, 20}).LineTo({20, 40}).LineTo({40, 40}).LineTo({40, 20}).Close();
    } else {
      ring.MoveTo({20, 20}).LineTo({40, 20}).LineTo({40, 40}).LineTo({20, 40}).Close();
    }
    // Without the reset, the filled square of the first case would still be painted and show
    // through the hole of the second.
    list_.Reset();
    FillPath(list_, ring.Build(), kBlack);
    ExpectPixels(target_->Render(list_), [&](int x, int y) {
      if (x >= 20 && x < 40 && y >= 20 && y < 40) return c.hole;
      return (x >= 10 && x < 50 && y >= 10 && y < 50) ? kBlack : kWhite;
    });
  }
}

TEST_P(PainterTest, OutlineIsCutByTheEnclosingClipRectangle) {
  ops::ClipToken clip = list_.PushClip(Rect{0, 0, 30, 64});
  FillPath(list_, Triangle({10, 10}, {50, 10}, {10, 50}), kBlack);
  clip.Pop();
  image::Image img = target_->Render(list_);
  for (int y = 0; y < kSizePx; ++y) {
    // ASSERT stops at the first stray pixel, so a missing clip does not produce a failure for each
    // pixel of the right half.
    for (int x = 30; x < kSizePx; ++x) ASSERT_EQ(PixelAt(img, x, y), kWhite) << x << "," << y;
  }
  // Both probes are wholly inside the triangle: 29 + 11 + 2 = 42 and 12 + 45 + 2 = 59, neither
  // above 60. Column 29 is the last one the clip lets through.
  EXPECT_EQ(PixelAt(img, 29, 11), kBlack) << "the triangle up to the clip edge";
  EXPECT_EQ(PixelAt(img, 12, 45), kBlack);
}

TEST_P(PainterTest, ImageIsPaintedAtItsOriginOverItsOwnRectangleOnly) {
  auto picture = std::make_shared<image::Image>(image::Image::Blank(8, 6));
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      std::uint8_t* p = picture->At(x, y);
      // Red steps by 30 per column and green by 40 per row, so each pixel of the picture differs
      // from the others and a shift, flip or swapped axis shows up. The largest values, 210 and
      // 200, fit in a byte.
      p[0] = static_cast<std::uint8_t>(x * 30);
      p[1] = static_cast<std::uint8_t>(y * 40);
      p[2] = 90;
      p[3] = 255;
    }
  }
  std::uint8_t* translucent = picture->At(7, 5);
  translucent[0] = 255, translucent[1] = 0, translucent[2] = 0, translucent[3] = 128;

  // The clip spans the whole target, so the white expected around the picture shows that an image
  // paint stops at the image's own edges rather than filling the clip.
  ops::ClipToken clip = list_.PushClip(Rect{0, 0, 64, 64});
  ops::TransformToken at = list_.PushOffset({20, 10});
  list_.SetImage(picture);
  list_.Paint();
  at.Pop();
  clip.Pop();
  image::Image img = target_->Render(list_);
  ExpectPixels(img, [&](int x, int y) {
    if (x < 20 || x >= 28 || y < 10 || y >= 16) return kWhite;
    // Returning the rendered pixel itself makes the exact comparison pass here; blending may
    // round, so this pixel is checked with a tolerance instead.
    if (x == 27 && y == 15) return PixelAt(img, x, y);  // checked below
    return PixelAt(*picture, x - 20, y - 10);
  });
  const Color blended = PixelAt(img, 27, 15);
  // Red at alpha 128 over white keeps red at 255 and leaves 255 - 128 = 127 of the white in green
  // and blue.
  EXPECT_EQ(blended.R, 255);
  EXPECT_NEAR(blended.G, 127, 1);
  EXPECT_NEAR(blended.B, 127, 1);
}

TEST_P(PainterTest, ImageIsCutByTheClip) {
  auto picture = std::make_shared<image::Image>(image::Image::Blank(10, 10));
  // Only the alpha bytes are written. The expected kBlack relies on Blank leaving the colour bytes
  // at zero.
  for (std::size_t i = 0; i < picture->Pixels.size(); i += 4) picture->Pixels[i + 3] = 255;
  ops::ClipToken clip = list_.PushClip(Rect{5, 0, 64, 7});
  list_.SetImage(picture);
  list_.Paint();
  clip.Pop();
  ExpectPixels(target_->Render(list_),
               [](int x, int y) { return (x >= 5 && x < 10 && y < 7) ? kBlack : kWhite; });
}

TEST_P(PainterTest, PathPartsArePlacedAtTheirOffsetsAsSeparatePathsWouldBe) {
  auto glyph = ops::PathBuilder()
                   .MoveTo({0, 0})
                   .QuadTo({9, 0}, {9, 9})
                   .CubicTo({6, 12}, {2, 12}, {0, 9})
                   .Close()
                   .BuildOutline();
  // The fractions 0.25, 0.5 and 0.75 exercise placement between pixels. The glyph is 9 wide, so
  // the parts span 3 to 12, 15.25 to 24.25 and 27.5 to 36.5, and no pixel blends the edges of two
  // parts.
  const std::vector<Point> offsets = {{3, 4}, {15.25f, 4}, {27.5f, 20.75f}};
  std::vector<ops::PathPart> parts;
  for (Point offset : offsets) parts.push_back({glyph, offset});
  FillPath(list_, ops::Path(parts), kBlack);
  const image::Image together = target_->Render(list_);

  list_.Reset();
  for (Point offset : offsets) {
    ops::TransformToken at = list_.PushOffset(offset);
    // The offset now comes from the transform and the part's own offset is zero. Both routes must
    // give the same bytes, not just similar ones.
    FillPath(list_, ops::Path({ops::PathPart{glyph, {0, 0}}}), kBlack);
    at.Pop();
  }
  EXPECT_EQ(target_->Render(list_).Pixels, together.Pixels);
  // The comparison above would also hold for two blank images, so this makes sure something was
  // painted.
  EXPECT_EQ(PixelAt(together, 30, 26), kBlack) << "inside the third part";
}

TEST_P(PainterTest, ImageUnderAnOutlineTakesTheOutlinesCoverage) {
  const ops::Path triangle = Triangle({10, 10}, {50, 10}, {10, 50});
  FillPath(list_, triangle, kBlack);
  const image::Image colourFill = target_->Render(list_);

  // The black image is as large as the target, so the triangle's coverage alone decides the
  // result, and it must match the colour fill byte for byte.
  auto black = std::make_shared<image::Image>(image::Image::Blank(64, 64));
  for (std::size_t i = 0; i < black->Pixels.size(); i += 4) black->Pixels[i + 3] = 255;
  list_.Reset();
  ops::ClipToken clip = list_.PushClip(triangle);
  list_.SetImage(black);
  list_.Paint();
  clip.Pop();
  EXPECT_EQ(target_->Render(list_).Pixels, colourFill.Pixels);
}

TEST_P(PainterTest, AFullAtlasStartsOverWithoutLosingWhatWasAlreadyPainted) {
  // Twelve distinct 600 × 600 masks; the atlas holds nine. Square i ends at x = 5i + 5, and
  // they are painted last-to-first, so column band i shows colour i.
  constexpr int kSquares = 12;
  std::vector<ops::Path> squares;
  for (int i = 0; i < kSquares; ++i) {
    // Square 0 spans -595 to 5 and square 11 spans -540 to 60. Painted from 11 down to 0, each
    // later square covers the left part of the earlier ones and leaves five columns of its
    // predecessor visible, e.g. columns 55 to 59 for square 11.
    const float right = 5.0f * static_cast<float>(i) + 5, left = right - 600;
    squares.push_back(ops::PathBuilder()
                          .MoveTo({left, 0})
                          .LineTo({right, 0})
                          .LineTo({right, 600})
                          .LineTo({left, 600})
                          .Close()
                          .Build());
  }
  auto colourOf = [](int i) { return Color{static_cast<std::uint8_t>(20 * i), 0, 90, 255}; };
  for (int i = kSquares - 1; i >= 0; --i) FillPath(list_, squares[i], colourOf(i));
  ExpectPixels(target_->Render(list_),
               [&](int x, int) { return x < 5 * kSquares ? colourOf(x / 5) : kWhite; });
  const Stats stats = target_->LastStats();
  EXPECT_EQ(stats.MasksRasterised, kSquares);
  // With room for nine masks, squares 11 to 3 go out in the first call and squares 2 to 0 in the
  // second. Quads already queued must be drawn before the atlas space their masks occupy is used
  // again.
  if (stats.DrawCalls) {
    EXPECT_EQ(*stats.DrawCalls, 2) << "one flush before the atlas started over, one at the end";
  }
}

TEST_P(PainterTest, MasksPackedBeforeTheAtlasGrowsStillDrawTheSame) {
  // A small triangle, then a 1000 × 1000 mask that only a grown atlas holds; redrawn, the
  // triangle's mask is found where it was packed and gives the same pixels.
  const ops::Path triangle = Triangle({3.3f, 2.6f}, {40.2f, 9.7f}, {12.1f, 50.4f});
  FillPath(list_, triangle, kBlack);
  const image::Image before = target_->Render(list_);
  const ops::Path big = ops::PathBuilder()
                            .MoveTo({-990, -990})
                            .LineTo({10, -990})
                            .LineTo({10, 10})
                            .LineTo({-990, 10})
                            .Close()
                            .Build();
  FillPath(list_, big, kRed);
  target_->Render(list_);
  // The list was not reset, so this frame holds the triangle and the big square. One new mask
  // means the triangle's came from the cache; it is an ASSERT because the rest of the test depends
  // on the big mask having been made.
  ASSERT_EQ(target_->LastStats().MasksRasterised, 1);
  list_.Reset();
  FillPath(list_, triangle, kBlack);
  EXPECT_EQ(target_->Render(list_).Pixels, before.Pixels);
  EXPECT_EQ(target_->LastStats().MasksRasterised, 0);
}

TEST_P(PainterTest, PaintsTheSameAfterReleasingTheCompiler) {
  FillPath(list_, Triangle({3.3f, 2.6f}, {40.2f, 9.7f}, {12.1f, 50.4f}), kBlack);
  const image::Image before = target_->Render(list_);
  target_->ReleaseCompiler();
  FillPath(list_, Triangle({30, 30}, {60, 30}, {30, 60}), kRed);  // a new mask, too
  const image::Image after = target_->Render(list_);
  list_.Reset();
  FillPath(list_, Triangle({3.3f, 2.6f}, {40.2f, 9.7f}, {12.1f, 50.4f}), kBlack);
  FillPath(list_, Triangle({30, 30}, {60, 30}, {30, 60}), kRed);
  // The reference is a new target that has not released anything. It paints the same two triangles
  // in the same order, from paths built anew.
  std::unique_ptr<Target> fresh = MakeTarget(GetParam(), kSizePx);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(after.Pixels, fresh->Render(list_).Pixels);
  // Guards against the red triangle being dropped after the release, which would leave the frame
  // as it was before.
  EXPECT_NE(after.Pixels, before.Pixels);
}

TEST_P(PainterTest, OutlinesOutsideTheClipAreNotRasterised) {
  // The triangle lands at x 500 to 508 and y -300 to -292, far off the 64-pixel target. It must be
  // dropped before a mask is made or a quad is queued, as the counts below require.
  ops::TransformToken away = list_.PushOffset({500, -300});
  FillPath(list_, Triangle({0, 0}, {8, 0}, {0, 8}), kBlack);
  away.Pop();
  ExpectPixels(target_->Render(list_), [](int, int) { return kWhite; });
  EXPECT_EQ(target_->LastStats().MasksRasterised, 0);
  EXPECT_EQ(target_->LastStats().Quads, 0);
}

TEST_P(PainterTest, FractionalOffsetMovesTheShapeByExactlyThatMuch) {
  const ops::Path shape = Triangle({2, 3}, {17.3f, 5}, {6, 14.6f});
  auto renderAt = [&](Point offset) {
    list_.Reset();
    ops::TransformToken at = list_.PushOffset(offset);
    FillPath(list_, shape, kBlack);
    at.Pop();
    return target_->Render(list_);
  };
  // Both offsets have the fraction (0.5, 0), so their coverage must be identical and the pictures
  // differ by a whole 10 columns and 37 rows. The moved shape spans about 12.5 to 27.8 by 40 to
  // 51.6, so the target does not cut it.
  const image::Image reference = renderAt({0.5f, 0});
  const image::Image moved = renderAt({10.5f, 37});
  ExpectPixels(moved, [&](int x, int y) {
    const int fromX = x - 10, fromY = y - 37;
    if (fromX < 0 || fromY < 0) return kWhite;
    return PixelAt(reference, fromX, fromY);
  });
  EXPECT_NE(renderAt({0, 0}).Pixels, reference.Pixels) << "half a pixel changes the coverage";
}

TEST_P(PainterTest, ExtremeCoordinatesNeitherOverflowNorPaintStrayPixels) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  auto picture = std::make_shared<image::Image>(image::Image::Blank(4, 4));
  for (std::size_t i = 0; i < picture->Pixels.size(); i += 4) picture->Pixels[i + 3] = 255;
  const ops::Path triangle = Triangle({0, 0}, {8, 0}, {0, 8});
  const ops::Path farTriangle = Triangle({1e30f, 0}, {kNan, 3}, {-kInf, 8});

  struct Case {
    const char* name;
    Point offset;
    Rect clip;
    bool everything;  // the clip still covers the whole framebuffer, and is filled
  };
  // Half-open bounds at the ends of the 64-bit range: moving this by (5, -5) must still cover the
  // framebuffer, which holds only if the edges do not wrap around.
  const Rect all{kMin, kMin, kMax, kMax};
  // The first two cases push edges past the range, to kMin - 1 and kMax + 3, where a wrapped edge
  // could turn an empty clip into a visible one. The last three use offsets that cannot be
  // converted to a pixel position.
  for (const Case& c : {
           Case{"rectangle at the lowest edge, moved lower",
                {-1, -1},
                {kMin, kMin, kMin + 9, kMin + 9},
                false},
           Case{"rectangle at the highest edge, moved higher",
                {3, 3},
                {kMax - 5, 0, kMax, 10},
                false},
           Case{"the widest rectangle, moved", {5, -5}, all, true},
           Case{"huge offset", {1e30f, -1e30f}, all, false},
           Case{"infinite offset", {kInf, -kInf}, all, false},
           Case{"offset not a number", {kNan, kNan}, all, false},
       }) {
    SCOPED_TRACE(c.name);
    list_.Reset();
    ops::TransformToken at = list_.PushOffset(c.offset);
    ops::ClipToken clip = list_.PushClip(c.clip);
    // With the widest clip and a huge, infinite or NaN offset the plain fill is skipped; those
    // cases check just that the triangle and the image paint nothing.
    if (c.clip != all || c.everything) {
      list_.SetColor(kRed);
      list_.Paint();
    }
    if (!c.everything) {
      FillPath(list_, triangle, kRed);
      list_.SetImage(picture);
      list_.Paint();
    }
    clip.Pop();
    at.Pop();
    // Painted after the pops, so the bad coordinates here are the path's own and not the offset's.
    // It is red, so it would show in the cases that expect white.
    FillPath(list_, farTriangle, kRed);
    ExpectPixels(target_->Render(list_), [&](int, int) { return c.everything ? kRed : kWhite; });
  }
}

TEST_P(PainterTest, MacroPlaysOnlyWhenCalledAndAsOftenAsCalled) {
  ops::Recording rec = list_.Record();
  ops::ClipToken square = list_.PushClip(Rect{0, 0, 10, 10});
  list_.SetColor(kRed);
  list_.Paint();
  square.Pop();
  ops::Call call = rec.Stop();
  // Recording stores the operations without playing them, so a list that holds only a macro leaves
  // the background untouched.
  ExpectPixels(target_->Render(list_), [](int, int) { return kWhite; });

  list_.Add(call);
  // A call plays under the transform in force where it was added, so the macro's own clip moves
  // too: the second square covers (20,30)-(30,40).
  ops::TransformToken right = list_.PushOffset({20, 30});
  list_.Add(call);
  right.Pop();
  ExpectPixels(target_->Render(list_), [](int x, int y) {
    const bool first = x < 10 && y < 10;
    const bool second = x >= 20 && x < 30 && y >= 30 && y < 40;
    return first || second ? kRed : kWhite;
  });
}

TEST_P(PainterTest, ARecordingNeverStoppedHidesTheRestOfTheList) {
  ops::ClipToken square = list_.PushClip(Rect{0, 0, 10, 10});
  list_.SetColor(kRed);
  list_.Paint();
  square.Pop();
  ops::Recording never = list_.Record();
  static_cast<void>(never);
  // This paint has no clip, so if it were played it would turn the whole frame black.
  list_.SetColor(kBlack);
  list_.Paint();
  ExpectPixels(target_->Render(list_),
               [](int x, int y) { return x < 10 && y < 10 ? kRed : kWhite; });
}

TEST_P(PainterTest, CallIntoAnotherListKeepsItAliveAndPlaysIt) {
  auto other = std::make_shared<OpList>();
  ops::Recording rec = other->Record();
  FillPath(*other, Triangle({0, 0}, {8, 0}, {0, 8}), kBlack);
  ops::Call call = rec.Stop().Retaining(other);
  // Drops the test's own reference before rendering, so the recorded operations survive only
  // through what Retaining was given.
  other.reset();

  ops::TransformToken at = list_.PushOffset({40, 40});
  list_.Add(call);
  at.Pop();
  image::Image img = target_->Render(list_);
  // Relative to the offset this is pixel (1,1), inside the triangle. Pixel (1,1) of the target
  // must stay white, since the call is not also played at the origin, and (47,47) lies beyond the
  // hypotenuse.
  EXPECT_EQ(PixelAt(img, 41, 41), kBlack);
  EXPECT_EQ(PixelAt(img, 1, 1), kWhite);
  EXPECT_EQ(PixelAt(img, 47, 47), kWhite);
}

TEST_P(PainterTest, TranslucentColourBlendsPremultiplied) {
  struct Case {
    Color background, want;
  };
  // Blue at alpha 128 leaves 127/255 of the background: white gives 127 in red and green and 128 +
  // 127 = 255 in blue, and opaque black gives 128 in blue. Over a transparent background the
  // result reads back as full blue with alpha 128, so the image returned by Render is not
  // premultiplied.
  for (const Case& c : {Case{kWhite, {127, 127, 255, 255}}, Case{{0, 0, 0, 0}, {0, 0, 255, 128}},
                        Case{{0, 0, 0, 255}, {0, 0, 128, 255}}}) {
    SCOPED_TRACE(Describe(c.background));
    list_.Reset();
    list_.SetColor({0, 0, 255, 128});
    list_.Paint();
    const Color got = PixelAt(target_->Render(list_, c.background), 5, 5);
    EXPECT_NEAR(got.R, c.want.R, 1);
    EXPECT_NEAR(got.G, c.want.G, 1);
    EXPECT_NEAR(got.B, c.want.B, 1);
    EXPECT_NEAR(got.A, c.want.A, 1);
  }
}

TEST_P(PainterTest, SteadyStateRasterisesAndUploadsNothing) {
  auto picture = std::make_shared<image::Image>(image::Image::Blank(4, 4));
  std::vector<ops::Path> glyphs;
  // The paths are built once, outside paintFrame, and reused in both frames. Although they have
  // the same points, the first frame must rasterise five masks: even paths 0 and 4, whose offsets
  // 0 and 41 have the same fraction, do not share one.
  for (int i = 0; i < 5; ++i) glyphs.push_back(Triangle({0, 0}, {6, 0}, {0, 6}));
  auto paintFrame = [&] {
    // The list is rebuilt for each frame, so the hits expected in the second frame cannot depend
    // on the list being left unchanged.
    list_.Reset();
    for (int i = 0; i < 5; ++i) {
      ops::TransformToken at = list_.PushOffset({i * 10.25f, 3.5f});
      FillPath(list_, glyphs[i], kBlack);
      at.Pop();
    }
    list_.SetImage(picture);
    list_.Paint();
    target_->Render(list_);
    return target_->LastStats();
  };
  const Stats first = paintFrame();
  EXPECT_EQ(first.MasksRasterised, 5);
  EXPECT_EQ(first.TexturesUploaded, 1);
  const Stats second = paintFrame();
  EXPECT_EQ(second.MasksRasterised, 0);
  EXPECT_EQ(second.MaskCacheHits, 5);
  EXPECT_EQ(second.TexturesUploaded, 0);
  // Five glyph masks and one image make six quads.
  EXPECT_EQ(second.Quads, 6);
  if (second.DrawCalls) {
    // Glyphs and image together must fit in a single draw call, so switching between colour and
    // image may not split the batch.
    EXPECT_EQ(*second.DrawCalls, 1);
  }
}

// The third argument names each instance after its painter, as in PainterTest.X/Gles. GoogleTest
// accepts only unique, non-empty names of letters, digits and underscores, so a new Kind needs a
// suitable entry in NameOf as well as in this list.
INSTANTIATE_TEST_SUITE_P(Painters, PainterTest,
                         testing::Values(Kind::DesktopGl, Kind::Gles, Kind::Cpu),
                         [](const testing::TestParamInfo<Kind>& info) {
                           return NameOf(info.param);
                         });

}  // namespace
}  // namespace vell::toolkit::gpu
