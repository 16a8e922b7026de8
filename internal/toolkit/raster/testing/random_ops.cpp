// The decoder: one op a byte, its fields from the bytes after it; zeros once they run out.
#include "internal/toolkit/raster/testing/random_ops.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <variant>
#include <vector>

namespace vell::toolkit::raster::testing {
namespace {

// Turns arbitrary bytes into drawing operations on the caller's list. Each step takes one byte to
// pick an operation, then reads that operation's fields from the same shrinking span. Clips,
// offsets and recordings that have begun sit on one stack and end innermost first; a pop that does
// not match the innermost is ignored, and whatever is left open is closed at the end. Finished
// recordings and earlier outlines are kept so that later steps can use them again.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint8_t Byte() {
    if (bytes_.empty()) return 0;
    const std::uint8_t b = bytes_.front();
    bytes_ = bytes_.subspan(1);
    return b;
  }
  bool Empty() const { return bytes_.empty(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

// The ops' vocabulary.
enum Code : std::uint8_t {
  kClipRect,
  kClipOutline,
  kPopClip,
  kOffset,
  kPopOffset,
  kColor,
  kImage,
  kPaint,
  kRecord,
  kStop,
  kCall,
  kCallOther,
  kCodes
};

constexpr int kMaxOps = 160;
// Past this many, new outlines are still used once but no longer kept for reuse.
constexpr std::size_t kMaxOutlines = 8;

class Decoder {
 public:
  Decoder(std::span<const std::uint8_t> bytes, int sizePx, ops::OpList& list)
      : in_(bytes), sizePx_(sizePx), list_(list) {}

  void Run() {
    // There are 12 codes, so byte 26 picks code 2. The loop stops at kMaxOps or at the end of the
    // input; an operation already begun still finishes, with zeros for its fields.
    for (int n = 0; n < kMaxOps && !in_.Empty(); ++n) Step(in_.Byte() % kCodes);
    while (!open_.empty()) Close();
  }

 private:
  using Open = std::variant<ops::ClipToken, ops::TransformToken, ops::Recording>;

  // A position in quarter pixels around the frame, a margin of a quarter of it on each side.
  float Coordinate() {
    const float spanPx = static_cast<float>(sizePx_) * 1.5f;
    // For a frame of 64, byte 0 gives -16 and byte 255 gives 80.
    return static_cast<float>(in_.Byte()) / 255.0f * spanPx - static_cast<float>(sizePx_) / 4;
  }
  // Sub-pixel offsets in 1/16 of a pixel, up to ±8 px.
  float Offset() { return static_cast<float>(static_cast<std::int8_t>(in_.Byte())) / 16.0f; }

  std::shared_ptr<const ops::Outline> NewOutline() {
    ops::PathBuilder b;
    const int contours = 1 + in_.Byte() % 2;
    for (int c = 0; c < contours; ++c) {
      b.MoveTo({Coordinate(), Coordinate()});
      const int segments = 1 + in_.Byte() % 4;
      for (int s = 0; s < segments; ++s) {
        switch (in_.Byte() % 3) {
          case 0:
            b.LineTo({Coordinate(), Coordinate()});
            break;
          case 1:
            b.QuadTo({Coordinate(), Coordinate()}, {Coordinate(), Coordinate()});
            break;
          default:
            b.CubicTo({Coordinate(), Coordinate()}, {Coordinate(), Coordinate()},
                      {Coordinate(), Coordinate()});
            break;
        }
      }
      b.Close();
    }
    return b.BuildOutline();
  }

  // One of the outlines made so far (so masks are found again at other phases), or a new one.
  std::shared_ptr<const ops::Outline> AnOutline() {
    const std::uint8_t pick = in_.Byte();
    // The low bit asks for reuse and the other bits choose: with 3 outlines kept, pick 9 gives 4 %
    // 3, the second one.
    if (!outlines_.empty() && (pick & 1) != 0) return outlines_[(pick >> 1) % outlines_.size()];
    auto made = NewOutline();
    if (outlines_.size() < kMaxOutlines) outlines_.push_back(made);
    return made;
  }

  std::shared_ptr<const image::Image> NewImage() {
    const int width = 1 + in_.Byte() % 12, height = 1 + in_.Byte() % 12;
    const std::uint8_t seed = in_.Byte(), alphaKind = in_.Byte() % 3;
    auto img = std::make_shared<image::Image>(image::Image::Blank(width, height));
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < img->Pixels.size(); ++i) {
      state = state * 1664525u + 1013904223u;
      // The top byte is taken because the low bits of such a generator repeat after few steps.
      img->Pixels[i] = static_cast<std::uint8_t>(state >> 24);
      // Opaque, translucent or any alpha: opaque images take pixman's copying path.
      if (i % 4 == 3 && alphaKind == 0) img->Pixels[i] = 255;
      if (i % 4 == 3 && alphaKind == 1) img->Pixels[i] = img->Pixels[i] | 0x80;
    }
    return img;
  }

  void Fill(ops::OpList& list) {
    ops::ClipToken clip = list.PushClip(ops::Path({ops::PathPart{AnOutline(), {}}}));
    list.SetColor({in_.Byte(), in_.Byte(), in_.Byte(), in_.Byte()});
    list.Paint();
    // The clip must end here, before the caller stops the recording around it.
    clip.Pop();
  }

  void Step(std::uint8_t code) {
    switch (code) {
      case kClipRect: {
        // Corners are cut to whole pixels and not sorted, so a rectangle may be empty or reversed.
        const auto c = [&] { return static_cast<std::int64_t>(Coordinate()); };
        const std::int64_t x0 = c(), y0 = c(), x1 = c(), y1 = c();
        open_.emplace_back(list_.PushClip(ops::Rect{x0, y0, x1, y1}));
        break;
      }
      case kClipOutline: {
        std::vector<ops::PathPart> parts(in_.Byte() % 4);  // none: clips everything away
        for (ops::PathPart& part : parts) part = {AnOutline(), {Offset(), Offset()}};
        open_.emplace_back(list_.PushClip(ops::Path(std::move(parts))));
        break;
      }
      case kPopClip:
        // Only the innermost open item may end, so a clip below an offset or a recording stays
        // until that is closed.
        if (!open_.empty() && std::holds_alternative<ops::ClipToken>(open_.back())) Close();
        break;
      case kOffset:
        open_.emplace_back(list_.PushOffset({Offset() * 2, Offset() * 2}));
        break;
      case kPopOffset:
        if (!open_.empty() && std::holds_alternative<ops::TransformToken>(open_.back())) Close();
        break;
      case kColor:
        list_.SetColor({in_.Byte(), in_.Byte(), in_.Byte(), in_.Byte()});
        break;
      case kImage:
        list_.SetImage((in_.Byte() % 8) == 0 ? nullptr : NewImage());
        break;
      case kPaint:
        list_.Paint();
        break;
      case kRecord:
        // A recording can play earlier ones several times over, so each further one could multiply
        // the painting work; after four, the code does nothing.
        if (++recordings_ <= 4) open_.emplace_back(list_.Record());
        break;
      case kStop:
        if (!open_.empty() && std::holds_alternative<ops::Recording>(open_.back())) Close();
        break;
      case kCall:
        // calls_ holds finished recordings alone, so a recording cannot call itself.
        if (!calls_.empty()) list_.Add(calls_[in_.Byte() % calls_.size()]);
        break;
      case kCallOther: {
        auto other = std::make_shared<ops::OpList>();
        ops::Recording rec = other->Record();
        Fill(*other);
        // The call takes a share of the other list, whose local pointer ends with this case.
        list_.Add(rec.Stop().Retaining(other));
        break;
      }
      default:
        break;
    }
  }

  void Close() {
    std::visit(
        [this](auto& open) {
          if constexpr (std::is_same_v<std::decay_t<decltype(open)>, ops::Recording>) {
            // Stopping a recording yields the call that later kCall steps can play.
            calls_.push_back(open.Stop());
          } else {
            open.Pop();
          }
        },
        open_.back());
    open_.pop_back();
  }

  Reader in_;
  int sizePx_;
  ops::OpList& list_;
  // The innermost open item is last.
  std::vector<Open> open_;
  std::vector<ops::Call> calls_;
  std::vector<std::shared_ptr<const ops::Outline>> outlines_;
  int recordings_ = 0;
};

}  // namespace

void DecodeOps(std::span<const std::uint8_t> bytes, int sizePx, ops::OpList& list) {
  Decoder(bytes, sizePx, list).Run();
}

}  // namespace vell::toolkit::raster::testing
