// Paints operation lists decoded from the input with both painters, offscreen, and compares
// them: each CPU channel must equal the GL one, or lie one above it where llvmpipe's blend
// rounds down (internal/toolkit/raster/testing/compare.hpp).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "internal/toolkit/gpu/gpu.hpp"
#include "internal/toolkit/raster/raster.hpp"
#include "internal/toolkit/raster/testing/compare.hpp"
#include "internal/toolkit/raster/testing/random_ops.hpp"

namespace {

namespace toolkit = vell::toolkit;

constexpr int kSizePx = 40;

struct Painters {
  std::unique_ptr<toolkit::gpu::Offscreen> gl;
  toolkit::raster::Offscreen cpu{kSizePx, kSizePx};

  Painters() {
    auto made = toolkit::gpu::Offscreen::Create(kSizePx, kSizePx);
    if (!made.Ok()) {
      std::fprintf(stderr, "paint_fuzz: no offscreen target: %s\n", made.ErrorText().c_str());
      std::abort();
    }
    gl = std::move(made).Value();
  }
};

// Never destroyed: tearing EGL down at exit unloads the Mesa driver, and LeakSanitizer then
// reports the driver's own allocations as leaks it cannot name.
Painters& painters() {
  static Painters& made = *new Painters;
  return made;
}

}  // namespace

// The painters are made before the first input, not inside it: the driver's start-up (its
// allocations and its rasteriser threads) would otherwise be the first input's, which
// libFuzzer then takes for a leak and checks with a LeakSanitizer pass while those threads
// are still starting. Leak detection stays on for every input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // llvmpipe starts a rasteriser thread per core. Each input's new masks look to libFuzzer like
  // a leak (outline keys are identities, so every input adds cache entries), and each check
  // stops every thread: a fixed two keeps that the same on any machine.
  setenv("LP_NUM_THREADS", "2", 0);
  (void)painters();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const toolkit::ops::Color backgrounds[] = {
      {255, 255, 255, 255}, {0, 0, 0, 0}, {30, 200, 90, 140}, {230, 230, 230, 255}};
  const toolkit::ops::Color background = backgrounds[data[0] % 4];
  toolkit::ops::OpList list;
  toolkit::raster::testing::DecodeOps(std::span(data + 1, size - 1), kSizePx, list);
  const toolkit::raster::testing::Difference d = toolkit::raster::testing::Compare(
      painters().gl->Render(list, background), painters().cpu.Render(list, background));
  if (!d.WithinRounding()) {
    std::fprintf(stderr, "paint_fuzz: the painters disagree: %s\n", d.Describe().c_str());
    std::abort();
  }
  return 0;
}
