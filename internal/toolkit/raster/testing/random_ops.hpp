// Operation lists decoded from arbitrary bytes, for the tests and the fuzzer that paint one
// list with both painters: every kind of op (clip rectangles and outlines, translations,
// colours, images, macros, calls into another list), always balanced.
#pragma once

#include <cstdint>
#include <span>

#include "internal/toolkit/ops/ops.hpp"

namespace vell::toolkit::raster::testing {

// Appends to `list` the ops that `bytes` spell, placed mostly within a frame of sizePx square
// (some fall outside it, or straddle its edges). Outlines, images and the other lists that
// calls play are kept alive by the ops that use them.
void DecodeOps(std::span<const std::uint8_t> bytes, int sizePx, ops::OpList& list);

}  // namespace vell::toolkit::raster::testing
