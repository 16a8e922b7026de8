// vell-snapshot: renders the editor screen offscreen and writes it as a PNG file.
//
//   vell-snapshot [--size WxH] [--scale S] [--filename TEXT] [--conflict] [--painter cpu|gl]
//                 [-o FILE]
//
// Defaults: 390x844, scale 1, the demonstration file name, no conflict, the CPU painter (no GL
// is loaded), vell-snapshot.png. --filename and --conflict show how the status bar draws any
// name, with or without "⚠"; --painter gl paints with the GL painter on EGL instead.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "cmd/vell-snapshot/snapshot.hpp"
#include "internal/toolkit/image/image.hpp"

namespace vell::snapshot {
namespace {

constexpr int kMaxSidePx = 16384;

constexpr const char* kUsage =
    "usage: vell-snapshot [--size WxH] [--scale S] [--filename TEXT] [--conflict] "
    "[--painter cpu|gl] [-o FILE]\n";

// A usage error: why, then the usage, on stderr; status 2.
int UsageError(const std::string& reason) {
  std::fprintf(stderr, "vell-snapshot: %s\n%s", reason.c_str(), kUsage);
  return 2;
}

// Empty when `text` is a size WxH within the limits, else why not.
std::string ParseSize(std::string_view text, Options& options) {
  const std::string why = "--size " + std::string(text) + ": ";
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return why + "not WIDTHxHEIGHT, e.g. 390x844";
  const std::string w(text.substr(0, x)), h(text.substr(x + 1));
  char* end = nullptr;
  const long widthPx = std::strtol(w.c_str(), &end, 10);
  if (w.empty() || *end != '\0') return why + "the width must be a whole number";
  const long heightPx = std::strtol(h.c_str(), &end, 10);
  if (h.empty() || *end != '\0') return why + "the height must be a whole number";
  if (widthPx <= 0 || heightPx <= 0 || widthPx > kMaxSidePx || heightPx > kMaxSidePx) {
    return why + "each side must be 1 to " + std::to_string(kMaxSidePx) + " pixels";
  }
  options.WidthPx = static_cast<int>(widthPx);
  options.HeightPx = static_cast<int>(heightPx);
  return {};
}

std::string ParseScale(const std::string& text, Options& options) {
  char* end = nullptr;
  const float scale = std::strtof(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(scale) || scale <= 0) {
    return "--scale " + text + ": not a number above 0, e.g. 2 or 1.5";
  }
  options.Scale = scale;
  return {};
}

int Run(int argc, char** argv) {
  Options options;
  std::string outPath = "vell-snapshot.png";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    if (arg == "--conflict") {
      options.Conflict = true;
      continue;
    }
    const bool takesValue = arg == "--filename" || arg == "--size" || arg == "--scale" ||
                            arg == "--painter" || arg == "-o";
    if (!takesValue) return UsageError("unknown option " + arg);
    if (i + 1 >= argc) return UsageError(arg + " needs a value");
    const std::string value = argv[++i];
    std::string err;
    if (arg == "--filename") {
      options.Filename = value;
    } else if (arg == "--size") {
      err = ParseSize(value, options);
    } else if (arg == "--scale") {
      err = ParseScale(value, options);
    } else if (arg == "--painter") {
      if (value != "cpu" && value != "gl") err = "--painter " + value + ": cpu or gl";
      options.Painter = value == "gl" ? PainterKind::Gl : PainterKind::Cpu;
    } else {
      outPath = value;
    }
    if (!err.empty()) return UsageError(err);
  }

  auto img = RenderScreen(options);
  if (!img.Ok()) {
    std::fprintf(stderr, "vell-snapshot: %s\n", img.ErrorText().c_str());
    return 1;
  }
  auto png = toolkit::image::EncodePng(img.Value());
  if (!png.Ok()) {
    std::fprintf(stderr, "vell-snapshot: %s\n", png.ErrorText().c_str());
    return 1;
  }
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.Value().data()),
            static_cast<std::streamsize>(png.Value().size()));
  if (!out) {
    std::fprintf(stderr, "vell-snapshot: cannot write %s\n", outPath.c_str());
    return 1;
  }
  std::printf("%s\n", outPath.c_str());
  return 0;
}

}  // namespace
}  // namespace vell::snapshot

int main(int argc, char** argv) { return vell::snapshot::Run(argc, argv); }
