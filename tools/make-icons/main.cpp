// make-icons: draws the three 48 × 48 editor icons (copy, cut, paste) as black anti-aliased
// line drawings on a transparent background and writes them as PNG files.
//
//   make-icons OUTPUT_DIR     writes OUTPUT_DIR/copy.png, cut.png and paste.png
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "internal/toolkit/gpu/gpu.hpp"
#include "internal/toolkit/image/image.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "tools/make-icons/shapes.hpp"

namespace vell::tools::icons {
namespace {

namespace ops = toolkit::ops;
namespace image = toolkit::image;

constexpr int kSizePx = 48;
constexpr float kStrokePx = 3;

ops::Path CopyIcon() {
  PathBuilder path;
  AddRectRing(path, {6, 4}, {32, 34}, 4, kStrokePx);
  AddRectRing(path, {16, 14}, {42, 44}, 4, kStrokePx);
  return path.Build();
}

ops::Path CutIcon() {
  PathBuilder path;
  AddCircleRing(path, {13, 36}, 8, kStrokePx);
  AddCircleRing(path, {35, 36}, 8, kStrokePx);
  // The blades cross above the handles, each leaving its handle towards the far side.
  AddLine(path, {18, 30}, {34, 4}, kStrokePx);
  AddLine(path, {30, 30}, {14, 4}, kStrokePx);
  AddDisc(path, {24, 20.25f}, 2.5f);
  return path.Build();
}

ops::Path PasteIcon() {
  PathBuilder path;
  AddRectRing(path, {8, 7}, {40, 45}, 4, kStrokePx);
  AddRectRing(path, {16, 3}, {32, 13}, 2.5f, kStrokePx);
  AddLine(path, {15.5f, 24.5f}, {32.5f, 24.5f}, kStrokePx);
  AddLine(path, {15.5f, 33.5f}, {27.5f, 33.5f}, kStrokePx);
  return path.Build();
}

// Fills `shape` in black over full transparency, then keeps only the coverage: every
// pixel's colour is black and its alpha is how much of it the outline covers.
image::Image Draw(toolkit::gpu::Offscreen& target, const ops::Path& shape) {
  ops::OpList list;
  auto clip = list.PushClip(shape);
  list.SetColor({0, 0, 0, 255});
  list.Paint();
  clip.Pop();
  image::Image img = target.Render(list, {0, 0, 0, 0});
  for (int y = 0; y < img.Height; ++y) {
    for (int x = 0; x < img.Width; ++x) {
      std::uint8_t* px = img.At(x, y);
      px[0] = px[1] = px[2] = 0;
    }
  }
  return img;
}

bool Write(const std::string& path, const image::Image& img) {
  image::EncodeOptions options;
  options.WriteBackground = true;  // a white background hint for viewers
  auto png = image::EncodePng(img, options);
  if (!png.Ok()) {
    std::fprintf(stderr, "make-icons: %s: %s\n", path.c_str(), png.ErrorText().c_str());
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.Value().data()),
            static_cast<std::streamsize>(png.Value().size()));
  if (!out) {
    std::fprintf(stderr, "make-icons: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

int Run(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-icons OUTPUT_DIR\n");
    return 2;
  }
  auto target = toolkit::gpu::Offscreen::Create(kSizePx, kSizePx);
  if (!target.Ok()) {
    std::fprintf(stderr, "make-icons: %s\n", target.ErrorText().c_str());
    return 1;
  }
  const std::string dir = argv[1];
  const struct {
    const char* name;
    ops::Path shape;
  } icons[] = {{"copy", CopyIcon()}, {"cut", CutIcon()}, {"paste", PasteIcon()}};
  for (const auto& icon : icons) {
    if (!Write(dir + "/" + icon.name + ".png", Draw(*target.Value(), icon.shape))) return 1;
  }
  return 0;
}

}  // namespace
}  // namespace vell::tools::icons

int main(int argc, char** argv) { return vell::tools::icons::Run(argc, argv); }
