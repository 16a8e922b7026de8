// Fuzzes the label widget: arbitrary constraints, metric, text size and text. The op list it
// leaves must be balanced, paint only in the label's colour, and the size must stay within
// the constraints.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "internal/toolkit/widget/widget.hpp"

namespace {

namespace ops = vell::toolkit::ops;
namespace frame = vell::toolkit::frame;
namespace widget = vell::toolkit::widget;

void require(bool ok) {
  if (!ok) std::abort();
}

template <class T>
T take(const std::uint8_t*& data, std::size_t& size) {
  T value{};
  if (size >= sizeof value) {
    std::memcpy(&value, data, sizeof value);
    data += sizeof value;
    size -= sizeof value;
  }
  return value;
}

// Every colour the label sets is its own text colour.
void requireTextColour(std::span<const ops::Op> list) {
  for (const ops::Op& op : list) {
    if (const auto* color = std::get_if<ops::SetColor>(&op)) {
      require(color->Color == ops::Color{1, 2, 3, 255});
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static widget::Theme theme;
  theme.Palette.Fg = {1, 2, 3, 255};
  static ops::OpList list;
  list.Reset();

  frame::FrameContext gtx;
  gtx.Ops = &list;
  // Sizes a window could have, and some it could not: negative and far too large.
  gtx.Constraints.Min = {take<std::int16_t>(data, size), take<std::int16_t>(data, size)};
  gtx.Constraints.Max = {take<std::int32_t>(data, size) % 20000,
                         take<std::int32_t>(data, size) % 20000};
  gtx.Metric.PxPerSp = take<float>(data, size);
  const float sizeSp = take<float>(data, size);
  const std::uint8_t lines = take<std::uint8_t>(data, size);
  widget::LabelStyle style =
      widget::Label(theme, sizeSp, std::string(reinterpret_cast<const char*>(data), size));
  style.MaxLines = lines % 4;
  style.Alignment = static_cast<vell::toolkit::text::Alignment>((lines >> 2) % 3);

  const frame::Dimensions dims = style.Layout(gtx);
  require(ops::Unbalanced(list.Ops()).empty());
  requireTextColour(list.Ops());
  const frame::Constraints& cs = gtx.Constraints;
  if (cs.Min.X <= cs.Max.X) require(dims.Size.X >= cs.Min.X && dims.Size.X <= cs.Max.X);
  if (cs.Min.Y <= cs.Max.Y) require(dims.Size.Y >= cs.Min.Y && dims.Size.Y <= cs.Max.Y);
  return 0;
}
