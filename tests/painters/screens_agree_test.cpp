// Whole screens painted by both painters: the demonstration screen at the scales a window
// meets, and every seed of the screen fuzzer. Each CPU channel equals the GL one, or is one
// above where llvmpipe's blend rounds down (internal/toolkit/raster/testing/compare.hpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cmd/vell-snapshot/snapshot.hpp"
#include "fuzz/screen_input.hpp"
#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/toolkit/gpu/gpu.hpp"
#include "internal/toolkit/raster/raster.hpp"
#include "internal/toolkit/raster/testing/compare.hpp"
#include "internal/toolkit/text/text.hpp"
#include "internal/ui/render/render.hpp"

namespace vell {
namespace {

using toolkit::raster::testing::Compare;
using toolkit::raster::testing::Difference;

struct ScreenCase {
  const char* Name;
  snapshot::Options Options;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.Name; }

class DemonstrationScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(DemonstrationScreen, PaintsTheSameOnBothPainters) {
  snapshot::Options options = GetParam().Options;
  options.Painter = snapshot::PainterKind::Gl;
  auto gl = snapshot::RenderScreen(options);
  ASSERT_TRUE(gl.Ok()) << gl.ErrorText();
  options.Painter = snapshot::PainterKind::Cpu;
  auto cpu = snapshot::RenderScreen(options);
  ASSERT_TRUE(cpu.Ok()) << cpu.ErrorText();
  const Difference d = Compare(gl.Value(), cpu.Value());
  EXPECT_TRUE(d.WithinRounding()) << d.Describe();
  // The screen is text and images over white and the bars' grey, which blend exactly on
  // both (measured: 0 pixels apart at every scale here).
  EXPECT_EQ(d.Pixels, 0) << d.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Scales, DemonstrationScreen,
    ::testing::Values(ScreenCase{"OnePxPerDp", {.WidthPx = 390, .HeightPx = 844, .Scale = 1}},
                      ScreenCase{"OneAndAHalf", {.WidthPx = 585, .HeightPx = 1266, .Scale = 1.5f}},
                      ScreenCase{"TwoPxPerDp", {.WidthPx = 780, .HeightPx = 1688, .Scale = 2}},
                      ScreenCase{"TwoWithTheConflictGlyph",
                                 {.WidthPx = 780, .HeightPx = 1688, .Scale = 2, .Conflict = true}}),
    [](const ::testing::TestParamInfo<ScreenCase>& info) { return info.param.Name; });

std::vector<std::filesystem::path> ScreenSeeds() {
  std::vector<std::filesystem::path> seeds;
  for (const char* dir : {"corpus/screen", "regressions/screen"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(VELL_FUZZ_DIR) + "/" + dir)) {
      seeds.push_back(entry.path());
    }
  }
  return seeds;
}

// Each seed drawn as the screen fuzzer draws it, on a target of the fuzzer's size.
TEST(ScreenFuzzerSeeds, PaintTheSameOnBothPainters) {
  constexpr int kTargetPx = 160;
  auto gl = toolkit::gpu::Offscreen::Create(kTargetPx, kTargetPx);
  ASSERT_TRUE(gl.Ok()) << gl.ErrorText();
  toolkit::raster::Offscreen cpu(kTargetPx, kTargetPx);
  toolkit::text::Shaper shaper(toolkit::fonts::Default());
  std::unique_ptr<render::Renderer> renderer = render::New({14}, &shaper);

  const std::vector<std::filesystem::path> seeds = ScreenSeeds();
  ASSERT_GE(seeds.size(), 5u);
  int pixelsApart = 0;
  for (const std::filesystem::path& seed : seeds) {
    SCOPED_TRACE(seed.filename().string());
    std::ifstream file(seed, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    const fuzz::ScreenInput input =
        fuzz::DecodeScreen(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    toolkit::ops::OpList list;
    toolkit::frame::FrameContext gtx;
    gtx.Constraints.Min = gtx.Constraints.Max = {input.WidthPx, input.HeightPx};
    gtx.Metric = {input.Scale, input.Scale};
    gtx.Ops = &list;
    renderer->SetScale(input.Scale);
    renderer->Draw(gtx, input.Elements);
    const Difference d = Compare(gl.Value()->Render(list), cpu.Render(list));
    EXPECT_TRUE(d.WithinRounding()) << d.Describe();
    pixelsApart += d.Pixels;
  }
  EXPECT_EQ(pixelsApart, 0) << "measured: no pixel apart in any seed here";
}

}  // namespace
}  // namespace vell
