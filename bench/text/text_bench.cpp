// Shaping the status bar's long file name at 14 px into one 1000 px line: cold (caches
// cleared, so HarfBuzz, ICU and FreeType all run) against the cached steady state that
// every redrawn frame sees.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "internal/toolkit/text/text.hpp"

namespace {

using namespace vell::toolkit;

const std::string kName =
    "very_long_filename_that_does_not_fit_on_a_single_line_and_it_just_keeps_on_going_and_"
    "going_and_going_and_going_and_going.txt";

// The one set of limits every benchmark here lays out with, so their times differ by cache state
// and by the step timed, not by the input.
text::LayoutParams Params() {
  text::LayoutParams p;
  p.PxPerEm = Fixed::FromInt(14);
  p.MaxWidth = 1000;
  p.MaxLines = 1;
  return p;
}

// Drains the glyphs of the preceding Layout call until NextGlyph returns false. Clearing keeps the
// vector's capacity, so repeated walks of the same text stop allocating after the first.
void Walk(text::Shaper& shaper, std::vector<text::Glyph>& glyphs) {
  glyphs.clear();
  for (text::Glyph g; shaper.NextGlyph(g);) glyphs.push_back(g);
}

void BM_LayoutCold(benchmark::State& state) {
  text::Shaper shaper(fonts::Default());
  const text::LayoutParams params = Params();
  std::vector<text::Glyph> glyphs;
  for (auto _ : state) {
    // Inside the timed loop, so the cost of clearing counts towards the cold figure.
    shaper.ClearCaches();
    shaper.Layout(params, kName);
    Walk(shaper, glyphs);
    benchmark::DoNotOptimize(glyphs.data());
  }
}
BENCHMARK(BM_LayoutCold);

void BM_LayoutNewShaper(benchmark::State& state) {
  const text::LayoutParams params = Params();
  std::vector<text::Glyph> glyphs;
  for (auto _ : state) {
    // Built and destroyed in each iteration, so both are timed along with the layout.
    text::Shaper shaper(fonts::Default());
    shaper.Layout(params, kName);
    Walk(shaper, glyphs);
    benchmark::DoNotOptimize(glyphs.data());
  }
}
BENCHMARK(BM_LayoutNewShaper);

void BM_LayoutCached(benchmark::State& state) {
  text::Shaper shaper(fonts::Default());
  const text::LayoutParams params = Params();
  std::vector<text::Glyph> glyphs;
  // Fills the caches before timing starts; otherwise the first iteration would be a cold one.
  shaper.Layout(params, kName);
  for (auto _ : state) {
    shaper.Layout(params, kName);
    Walk(shaper, glyphs);
    benchmark::DoNotOptimize(glyphs.data());
  }
}
BENCHMARK(BM_LayoutCached);

void BM_ShapeCold(benchmark::State& state) {
  text::Shaper shaper(fonts::Default());
  const text::LayoutParams params = Params();
  std::vector<text::Glyph> glyphs;
  for (auto _ : state) {
    // Clearing, layout and the glyph walk are left out of the time, which covers Shape and the
    // destruction of its path.
    state.PauseTiming();
    shaper.ClearCaches();
    shaper.Layout(params, kName);
    Walk(shaper, glyphs);
    state.ResumeTiming();
    ops::Path path = shaper.Shape(glyphs);
    benchmark::DoNotOptimize(path);
  }
}
BENCHMARK(BM_ShapeCold);

void BM_ShapeCached(benchmark::State& state) {
  text::Shaper shaper(fonts::Default());
  shaper.Layout(Params(), kName);
  std::vector<text::Glyph> glyphs;
  Walk(shaper, glyphs);
  // An untimed first call warms Shape's caches; the loop then reshapes the same glyphs without a
  // new layout.
  benchmark::DoNotOptimize(shaper.Shape(glyphs));
  for (auto _ : state) {
    ops::Path path = shaper.Shape(glyphs);
    benchmark::DoNotOptimize(path);
  }
}
BENCHMARK(BM_ShapeCached);

}  // namespace

BENCHMARK_MAIN();
