// Decoding the screen fuzzer's bytes.
#include "fuzz/screen_input.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "internal/editor/state/state.hpp"

namespace vell::fuzz {
namespace {

using unit::Dp;

// Reads fields off the input; zeros once it runs out.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // A short read keeps the bytes that are left: they fill the start of the value, the rest stays
  // zero, and the input is then empty. With one byte 0x05 left on a little-endian machine, a
  // four-byte integer reads as 5. The copy also spares the input any alignment.
  template <class T>
  T Take() {
    T value{};
    const std::size_t n = std::min(sizeof value, size_);
    std::memcpy(&value, data_, n);
    data_ += n;
    size_ -= n;
    return value;
  }
  bool Flag() { return (Take<std::uint8_t>() & 1) != 0; }
  // Most lengths in Dp are sane; a flag lets any float through (NaN, infinities, huge).
  Dp Length() {
    if (Flag()) return Take<float>();
    // Quarter steps from -8192 to 8191.75, so negative lengths are common; a raw 1560 gives 390.
    return static_cast<Dp>(Take<std::int16_t>()) / 4;
  }
  // Braces evaluate their items left to right, so these four reads have a fixed order without
  // locals.
  element::Region Region() { return {Length(), Length(), Length(), Length()}; }
  std::string Text() {
    // The length byte comes off before the clamp counts what is left, because min takes size_ by
    // reference. A length byte of 70 asks for 6 bytes; with 4 left, the text gets 4. The bytes are
    // copied as they are, so the text may hold NULs or malformed UTF-8.
    const std::size_t n = std::min<std::size_t>(Take<std::uint8_t>() % 64, size_);
    std::string s(reinterpret_cast<const char*>(data_), n);
    data_ += n;
    size_ -= n;
    return s;
  }
  element::BarAlignment Alignment() {
    return static_cast<element::BarAlignment>(Take<std::uint8_t>() % 3);
  }
  bool Empty() const { return size_ == 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Fields are read into locals first: the order in which a call's arguments are evaluated is
// unspecified, and an input must mean the same to every compiler.
element::Element elementFrom(Reader& in) {
  // Kind, region and visibility lead every element, whatever its kind; the fields after them
  // depend on the kind.
  const std::uint8_t kind = in.Take<std::uint8_t>() % 5;
  const element::Region region = in.Region();
  const bool visible = in.Flag();
  switch (kind) {
    case 0: {
      const auto align = static_cast<element::TextAlign>(in.Take<std::uint8_t>() % 3);
      const float sizeSp = in.Flag() ? in.Take<float>() : in.Take<std::uint8_t>() / 4.0f;
      const auto rgba = in.Take<std::uint32_t>();
      // The lowest byte goes to the first field: 0x04030201 gives {1, 2, 3, 4}.
      const element::Color color{
          static_cast<std::uint8_t>(rgba), static_cast<std::uint8_t>(rgba >> 8),
          static_cast<std::uint8_t>(rgba >> 16), static_cast<std::uint8_t>(rgba >> 24)};
      std::string text = in.Text();
      const bool bold = in.Flag();
      return element::Label("label", region, visible, std::move(text), align, sizeSp, color, bold);
    }
    case 1: {
      std::vector<element::ListItem> items(in.Take<std::uint8_t>() % 4);
      for (element::ListItem& item : items) item = {in.Text(), in.Text(), in.Flag()};
      // Neither number is tied to the item count, so both may be negative or far past the end.
      const auto scrollOffset = in.Take<std::int64_t>();
      const auto selected = in.Take<std::int64_t>();
      return element::ListView("list", region, visible, std::move(items), scrollOffset, selected);
    }
    case 2: {
      std::string text = in.Text();
      const bool enabled = in.Flag();
      const bool primary = in.Flag();
      return element::Button("button", region, visible, std::move(text), enabled, primary);
    }
    case 3: {
      const char* icons[] = {"cut", "copy", "paste", "search", "", "nope"};
      // Both counts precede the first icon name, so changing one count byte shifts how all later
      // bytes are read.
      std::vector<std::string> left(in.Take<std::uint8_t>() % 3);
      std::vector<std::string> row(in.Take<std::uint8_t>() % 4);
      for (std::string& s : left) s = icons[in.Take<std::uint8_t>() % 6];
      for (std::string& s : row) s = icons[in.Take<std::uint8_t>() % 6];
      std::string filename = in.Text();
      const bool conflict = in.Flag();
      const bool search = in.Flag();
      return element::StatusBar("status", region, visible, std::move(filename), std::move(left),
                                std::move(row), conflict, search);
    }
    default: {
      std::string cursor = in.Text();
      const element::BarAlignment cursorAlign = in.Alignment();
      std::string bytes = in.Text();
      const element::BarAlignment bytesAlign = in.Alignment();
      const bool wrap = in.Flag();
      const element::BarAlignment wrapAlign = in.Alignment();
      return element::BottomBar("bottom", region, visible, std::move(cursor), cursorAlign,
                                std::move(bytes), bytesAlign, wrap, wrapAlign);
    }
  }
}

}  // namespace

ScreenInput DecodeScreen(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const Dp widthDp = in.Length();
  const Dp heightDp = in.Length();
  ScreenInput screen;
  // Without the flag the scale runs from 0.25 to about 8.22, and a byte of 24 gives exactly 1.
  screen.Scale = in.Flag() ? in.Take<float>() : 0.25f + in.Take<std::uint8_t>() / 32.0f;
  std::vector<element::Element> elems = *state::EditorLayout(widthDp, heightDp);
  for (int i = 0; i < 4 && !in.Empty(); ++i) elems.push_back(elementFrom(in));
  screen.Elements = std::make_shared<const std::vector<element::Element>>(std::move(elems));
  // The loop stops early only on empty input, so the frame size is nonzero only when four elements
  // were decoded and bytes remain.
  screen.WidthPx = in.Take<std::int16_t>();
  screen.HeightPx = in.Take<std::int16_t>();
  return screen;
}

}  // namespace vell::fuzz
