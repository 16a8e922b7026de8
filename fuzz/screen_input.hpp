// The screen fuzzer's input format: bytes to an editor screen (the layout at some size, extra
// elements with arbitrary fields, a scale and a frame size), shared by the fuzzer and by the
// test that paints its seeds with both painters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "internal/ui/element/element.hpp"

namespace vell::fuzz {

struct ScreenInput {
  element::List Elements;                  // the editor's layout and up to four more elements
  float Scale = 1;                         // the renderer's scale and the frame's metric
  std::int16_t WidthPx = 0, HeightPx = 0;  // the frame's constraints, any sign
};

// Never fails: fields past the end of the input read as zeros.
ScreenInput DecodeScreen(const std::uint8_t* data, std::size_t size);

}  // namespace vell::fuzz
