// Fuzzes the text shaper over the default fonts: the first bytes choose the layout parameters,
// the rest is the text (any script, bidi controls; see layout.dict). Walks every glyph, turning
// each line into an outline and a bitmap call in the middle of the walk, and checks what every
// layout promises.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/toolkit/text/text.hpp"

namespace {

namespace text = vell::toolkit::text;
namespace fonts = vell::toolkit::fonts;
namespace frame = vell::toolkit::frame;
using vell::toolkit::Fixed;

void require(bool ok) {
  if (!ok) std::abort();
}

// Reads parameter bytes off the front of the input; zeros once it runs out.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  std::uint16_t Word() {
    const std::uint16_t high = Byte();
    return static_cast<std::uint16_t>(high << 8 | Byte());
  }
  std::string_view Rest() const { return {reinterpret_cast<const char*>(data_), size_}; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

constexpr std::size_t kParamBytes = 10;

text::LayoutParams paramsFrom(Bytes& in) {
  text::LayoutParams p;
  p.PxPerEm = Fixed::FromRaw(in.Word() % (200 * 64 + 1));         // 0 to 200 px, in 64ths
  p.MaxWidth = static_cast<std::int32_t>(in.Word() % 5011) - 10;  // -10 to 5000 px
  p.MinWidth = static_cast<std::int32_t>(in.Word() % 5011) - 10;
  const std::uint8_t lines = in.Byte();
  p.MaxLines = lines % 6;
  const char* truncators[] = {"", "...", "\xE2\x86\x92", "\xF0\x9F\x94\x8D"};
  p.Truncator = truncators[(lines >> 3) % 4];
  const std::uint8_t layout = in.Byte();
  p.Alignment = static_cast<text::Alignment>(layout % 3);
  p.Locale.Direction =
      (layout & 4) != 0 ? frame::Direction::RightToLeft : frame::Direction::LeftToRight;
  const char* languages[] = {"", "en", "ar", "ja"};
  p.Locale.Language = languages[(layout >> 3) % 4];
  const std::uint8_t font = in.Byte();
  const char* typefaces[] = {"", "monospace", "smallcaps", "no such face"};
  p.Font.Typeface = typefaces[font % 4];
  p.Font.Style = (font & 4) != 0 ? fonts::Style::Italic : fonts::Style::Regular;
  const fonts::Weight weights[] = {fonts::Weight::Normal, fonts::Weight::Medium,
                                   fonts::Weight::Bold, fonts::Weight::Normal};
  p.Font.Weight = weights[(font >> 3) % 4];
  const std::uint8_t spacing = in.Byte();
  p.LineHeight = Fixed::FromRaw((spacing & 0x0f) * 64 * 4);     // 0 to 60 px
  p.LineHeightScale = static_cast<float>(spacing >> 4) / 4.0f;  // 0 to 3.75
  return p;
}

void drawLine(text::Shaper& shaper, const std::vector<text::Glyph>& line) {
  const vell::toolkit::ops::Path outline = shaper.Shape(line);
  require(outline.Parts().size() <= line.size());
  static_cast<void>(shaper.Bitmaps(line));
}

bool sameGlyph(const text::Glyph& a, const text::Glyph& b) {
  return a.ID == b.ID && a.Face == b.Face && a.X == b.X && a.Y == b.Y && a.Advance == b.Advance &&
         a.Flags == b.Flags && a.Cluster == b.Cluster && a.Runes == b.Runes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static text::Shaper shaper(fonts::Default());
  if (size < kParamBytes) return 0;
  Bytes in(data, size);
  const text::LayoutParams params = paramsFrom(in);
  const std::string_view str = in.Rest();
  shaper.Layout(params, str);

  std::vector<text::Glyph> walked;
  std::vector<text::Glyph> line;
  std::int32_t lines = 0;
  std::int32_t lastBaseline = 0;
  // Lines are broken in logical order and only reordered within themselves: every cluster
  // of a line comes at or after every cluster of the line before.
  std::uint32_t lineMinCluster = UINT32_MAX, lineMaxCluster = 0, previousMaxCluster = 0;
  text::Glyph g;
  while (shaper.NextGlyph(g)) {
    require(g.Cluster <= str.size());
    if (line.empty()) {
      require(lines == 0 || g.Y >= lastBaseline);
      lastBaseline = g.Y;
    } else {
      // Visual order: each glyph starts where the one on its left ends (or at the edge).
      const text::Glyph& left = line.back();
      const std::int64_t end = std::int64_t{left.X.Raw()} + left.Advance.Raw();
      require(g.Y == left.Y);
      require(g.X.Raw() == end || g.X.Raw() == INT32_MAX || g.X.Raw() == INT32_MIN);
    }
    lineMinCluster = std::min(lineMinCluster, g.Cluster);
    lineMaxCluster = std::max(lineMaxCluster, g.Cluster);
    walked.push_back(g);
    line.push_back(g);
    if ((g.Flags & text::FlagLineBreak) != 0) {
      require(lines == 0 || lineMinCluster >= previousMaxCluster);
      previousMaxCluster = lineMaxCluster;
      lineMinCluster = UINT32_MAX;
      lineMaxCluster = 0;
      drawLine(shaper, line);
      line.clear();
      ++lines;
    }
  }
  // Every line, the last included, ends with a glyph flagged as its line break.
  require(line.empty());
  require(params.MaxLines == 0 || lines <= params.MaxLines);

  // The same layout again (now from the cache), walked without converting runs in between,
  // yields the same glyphs.
  shaper.Layout(params, str);
  std::size_t i = 0;
  while (shaper.NextGlyph(g)) {
    require(i < walked.size() && sameGlyph(g, walked[i]));
    ++i;
  }
  require(i == walked.size());
  return 0;
}
