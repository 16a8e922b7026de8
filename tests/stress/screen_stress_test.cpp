// The editor screen through the layout, the renderer and the GPU painter at sizes and scales
// far outside the usual (empty, tiny, huge, not-a-number, infinite), and with a broken icon:
// nothing may crash, every op list must come out balanced, nothing may paint outside the frame,
// and a broken icon is left out quietly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/editor/state/state.hpp"
#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/toolkit/gpu/gpu.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/text/text.hpp"
#include "internal/ui/render/render.hpp"
#include "vell_stress_broken_icons.hpp"

namespace vell::stress {
namespace {

namespace ops = toolkit::ops;
namespace gpu = toolkit::gpu;
using toolkit::image::Image;

// Offscreen targets live for the whole process: tearing EGL down unloads the Mesa driver,
// whose allocations LeakSanitizer would then report without names.
gpu::Offscreen& target(int sidePx) {
  auto make = [](int side) -> gpu::Offscreen* {
    auto made = gpu::Offscreen::Create(side, side);
    return made.Ok() ? std::move(made).Value().release() : nullptr;
  };
  static gpu::Offscreen* small = make(64);
  static gpu::Offscreen* medium = make(256);
  static gpu::Offscreen* large = make(1024);
  gpu::Offscreen* chosen = sidePx <= 64 ? small : sidePx <= 256 ? medium : large;
  if (chosen == nullptr) throw std::runtime_error("no offscreen target");
  return *chosen;
}

toolkit::frame::FrameContext frameOf(ops::OpList& list, std::int64_t widthPx,
                                     std::int64_t heightPx) {
  toolkit::frame::FrameContext gtx;
  gtx.Constraints.Min = gtx.Constraints.Max = {widthPx, heightPx};
  gtx.Ops = &list;
  return gtx;
}

// Non-white pixels at x >= widthPx or y >= heightPx, as "(x,y)" (at most a few).
std::string paintedOutside(const Image& img, std::int64_t widthPx, std::int64_t heightPx) {
  std::string found;
  int count = 0;
  for (int y = 0; y < img.Height; ++y) {
    for (int x = 0; x < img.Width; ++x) {
      if (x < widthPx && y < heightPx) continue;
      const std::uint8_t* p = img.At(x, y);
      if ((p[0] != 255 || p[1] != 255 || p[2] != 255) && ++count <= 4) {
        found += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
      }
    }
  }
  return count == 0 ? "" : found + "(" + std::to_string(count) + " in all)";
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::int64_t kHugePx = 100000;

struct Size {
  unit::Dp W, H;
};

// The frame a window of this layout size would have, one pixel a Dp, kept paintable.
std::int64_t constraintPx(unit::Dp side) {
  if (std::isnan(side) || side <= 0) return 0;
  if (side >= static_cast<float>(kHugePx)) return kHugePx;
  return static_cast<std::int64_t>(side);
}

bool isBarGrey(const Image& img, int x, int y) {
  const std::uint8_t* p = img.At(x, y);
  return p[0] == 230 && p[1] == 230 && p[2] == 230;
}

// Degenerate layouts and scales draw wherever their arithmetic puts things (the layout is not
// clamped and the bottom bar's texts are not clipped), so only what must hold anyway is
// checked: no crash or undefined behaviour, balanced lists, and a painter that paints them.
TEST(ScreenStress, ExtremeSizesAndScalesGiveBalancedListsThePainterPlays) {
  const std::vector<Size> sizes = {{0, 0},         {1, 1},       {19, 33},    {100000, 100000},
                                   {kNaN, kNaN},   {kNaN, 844},  {390, kNaN}, {kInf, kInf},
                                   {-kInf, -kInf}, {kInf, -kInf}};
  const std::vector<float> scales = {0, -1, 1, 1.5f, kNaN, 1e30f};
  toolkit::text::Shaper shp{toolkit::fonts::Default()};
  std::unique_ptr<render::Renderer> renderer = render::New(render::Theme{14}, &shp);
  ops::OpList list;
  for (const Size size : sizes) {
    const element::List elems = state::EditorLayout(size.W, size.H);
    const std::int64_t widthPx = constraintPx(size.W), heightPx = constraintPx(size.H);
    const int targetPx = widthPx >= kHugePx || heightPx >= kHugePx ? 256 : 64;
    for (const float scale : scales) {
      // The frame's pixels per Dp and per Sp: the usual 1, and as extreme as the scale.
      for (const float metric : {1.0f, scale}) {
        SCOPED_TRACE("size " + std::to_string(size.W) + " x " + std::to_string(size.H) +
                     ", scale " + std::to_string(scale) + ", metric " + std::to_string(metric));
        list.Reset();
        renderer->SetScale(scale);
        toolkit::frame::FrameContext gtx = frameOf(list, widthPx, heightPx);
        gtx.Metric = {metric, metric};
        renderer->Draw(gtx, elems);
        EXPECT_EQ(ops::Unbalanced(list.Ops()), "");
        const Image img = target(targetPx).Render(list);
        ASSERT_EQ(img.Width, targetPx);
        if (size.W == 100000 && (scale == 1 || scale == 1.5f)) {
          // A frame far larger than the framebuffer: the painter keeps to its framebuffer.
          const int barPx = scale == 1 ? 10 : 15;
          EXPECT_TRUE(isBarGrey(img, barPx, barPx));
          EXPECT_TRUE(isBarGrey(img, targetPx - 1, barPx));
          EXPECT_FALSE(isBarGrey(img, barPx - 1, barPx - 1));
        }
      }
    }
  }
}

TEST(ScreenStress, LayoutsThatFitTheirFramePaintNothingOutsideIt) {
  const std::vector<Size> sizes = {{200, 130}, {300, 200}, {390, 400}, {411.5f, 300.25f}};
  const std::vector<float> scales = {1, 1.3f, 1.5f, 2};
  toolkit::text::Shaper shp{toolkit::fonts::Default()};
  std::unique_ptr<render::Renderer> renderer = render::New(render::Theme{14}, &shp);
  ops::OpList list;
  for (const Size size : sizes) {
    const element::List elems = state::EditorLayout(size.W, size.H);
    for (const float scale : scales) {
      SCOPED_TRACE("size " + std::to_string(size.W) + " x " + std::to_string(size.H) + ", scale " +
                   std::to_string(scale));
      // The window's frame for this layout: the size in Dp at `scale` pixels a Dp.
      const std::int64_t widthPx = unit::ToPx(size.W, scale);
      const std::int64_t heightPx = unit::ToPx(size.H, scale);
      list.Reset();
      renderer->SetScale(scale);
      toolkit::frame::FrameContext gtx = frameOf(list, widthPx, heightPx);
      gtx.Metric = {scale, scale};
      renderer->Draw(gtx, elems);
      EXPECT_EQ(ops::Unbalanced(list.Ops()), "");
      const Image img = target(1024).Render(list);
      EXPECT_EQ(paintedOutside(img, widthPx, heightPx), "");
      EXPECT_TRUE(isBarGrey(img, static_cast<int>(widthPx) - unit::ToPx(10, scale) - 2,
                            static_cast<int>(heightPx) - unit::ToPx(10, scale) - 2));
    }
  }
}

// Everything written to this process's stderr while it lives.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() {
    Release();
    std::fclose(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Puts stderr back and returns what was written to it.
  std::string Release() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  std::FILE* file_;
  int saved_;
};

// The demonstration screen at 390 × 844, cut to its top 256 × 256 pixels.
Image drawScreen(render::Renderer& renderer) {
  ops::OpList list;
  renderer.Draw(frameOf(list, 390, 844), state::EditorLayout(390, 844));
  return target(256).Render(list);
}

// Pixels in [minX, maxX] × [minY, maxY] that are not the bar's grey.
int notGrey(const Image& img, int minX, int minY, int maxX, int maxY) {
  int count = 0;
  for (int y = minY; y <= maxY; ++y) {
    for (int x = minX; x <= maxX; ++x) {
      const std::uint8_t* p = img.At(x, y);
      count += p[0] != 230 || p[1] != 230 || p[2] != 230 ? 1 : 0;
    }
  }
  return count;
}

TEST(ScreenStress, TruncatedCutIconIsLeftOutQuietlyAndTheBarsStillDraw) {
  toolkit::text::Shaper shp{toolkit::fonts::Default()};
  const Image normal = drawScreen(*render::New(render::Theme{14}, &shp));
  // Without any cut icon the name moves into the first slot; a broken icon must look the same.
  const toolkit::embed::Files noIcons{std::span<const toolkit::embed::File>{}};
  const Image withoutIcon = drawScreen(*render::New(render::Theme{14}, &shp, noIcons));

  StderrCapture capture;
  std::unique_ptr<render::Renderer> broken =
      render::New(render::Theme{14}, &shp, broken_icons::IconFS());
  const Image img = drawScreen(*broken);
  const std::string written = capture.Release();

  EXPECT_EQ(written, "");
  EXPECT_EQ(broken->icon("cut"), nullptr);
  EXPECT_TRUE(img.Pixels == withoutIcon.Pixels) << "differs from the screen with no cut icon";
  for (const int slotY : {12, 36}) {
    SCOPED_TRACE("cut slot at y " + std::to_string(slotY));
    EXPECT_FALSE(std::equal(img.At(18, slotY), img.At(34, slotY), normal.At(18, slotY)));
  }
  EXPECT_GT(notGrey(normal, 18, 36, 33, 51), 20);
  EXPECT_EQ(notGrey(img, 18, 36, 33, 51), 0);  // row 2 keeps its slot empty
  // The rest still draws: the bar's grey at its edges, the name and the glyphs.
  EXPECT_EQ(notGrey(img, 10, 10, 17, 89), 0);
  EXPECT_GT(notGrey(img, 18, 12, 255, 27), 200);  // the name on row 1
  EXPECT_GT(notGrey(img, 50, 36, 120, 51), 20);   // the two copy glyphs on row 2
}

}  // namespace
}  // namespace vell::stress
