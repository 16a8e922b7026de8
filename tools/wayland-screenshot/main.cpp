// vell-wayland-screenshot: runs vell on weston nested in a private Xvfb (weston draws no
// decorations, so Vell draws its own title bar), waits until the window shows its bars and
// holds still, and writes the window with its title bar, cropped from weston's output, as a
// PNG.
//   vell-wayland-screenshot OUT.png
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "internal/toolkit/image/image.hpp"
#include "tests/e2e/weston_input.hpp"
#include "tests/e2e/weston_session.hpp"
#include "tests/e2e/x_session.hpp"

namespace {

using namespace vell::e2e;
namespace image = vell::toolkit::image;

// Vell's title bar above the content, in Dp (one pixel a Dp on this output).
constexpr int kTitleBarDp = 32;

bool isRgb(const image::Image& img, int x, int y, int r, int g, int b) {
  if (x < 0 || y < 0 || x >= img.Width || y >= img.Height) return false;
  const std::uint8_t* p = img.At(x, y);
  return p[0] == r && p[1] == g && p[2] == b;
}

// The window's content at `at` on the output, with the title bar above it.
image::Image crop(const image::Image& output, const Weston::Bounds& at) {
  const int top = at.Y1 - kTitleBarDp;
  image::Image window = image::Image::Blank(at.X2 - at.X1, at.Y2 - top);
  for (int y = 0; y < window.Height; ++y) {
    for (int x = 0; x < window.Width; ++x) {
      const std::uint8_t* from = output.At(at.X1 + x, top + y);
      std::uint8_t* to = window.At(x, y);
      for (int c = 0; c < 4; ++c) to[c] = from[c];
    }
  }
  return window;
}

// The focused title bar's grey along its top row, and the status bar's and bottom bar's
// corners where the content's layout puts them.
bool showsBarAndBars(const image::Image& window) {
  const int contentTop = kTitleBarDp, bottom = window.Height;
  return isRgb(window, 2, 2, 230, 230, 230) && isRgb(window, 10, contentTop + 10, 230, 230, 230) &&
         isRgb(window, 9, contentTop + 10, 255, 255, 255) &&
         isRgb(window, 10, bottom - 34, 230, 230, 230);
}

std::string run(const std::string& outPath) {
  XServer server(Glx::On, kWestonScreenWidthPx, kWestonScreenHeightPx);
  // Room below weston's panel for the window with its bar, so that it is placed whole.
  Weston weston(server, 1, 700, 1150);
  XClient client(server.Display());
  const unsigned long output = Weston::OutputWindow(client);
  if (output == 0) return "weston shows no output: " + weston.Log();
  // The pointer rests on weston's panel, off the window.
  Xdotool(server, pointerTo(300, 2));
  TempDir dir;
  Process vell({VELL_PROGRAM}, weston.ClientEnv(), "/dev/null", dir.Path("stderr"));
  const auto deadline = Clock::now() + milliseconds(30000);
  std::optional<image::Image> last;
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(300));
    if (!vell.Running()) return "vell ended: " + ReadFile(dir.Path("stderr"));
    const std::optional<Weston::Bounds> at = weston.ToplevelBounds("Vell");
    const image::Image shown = client.Capture(output);
    if (!at || at->Y1 < kTitleBarDp || at->X1 < 0 || at->X2 > shown.Width ||
        at->Y2 > shown.Height) {
      continue;
    }
    image::Image window = crop(shown, *at);
    if (!showsBarAndBars(window)) continue;
    // Drawn whole: the same picture twice, 300 ms apart.
    if (last && last->Pixels == window.Pixels) {
      const auto png = image::EncodePng(window);
      if (!png) return png.ErrorText();
      std::ofstream out(outPath, std::ios::binary);
      out.write(reinterpret_cast<const char*>(png.Value().data()),
                static_cast<std::streamsize>(png.Value().size()));
      if (!out) return "cannot write " + outPath;
      vell.Signal(SIGTERM);
      vell.Wait(milliseconds(10000));
      return "";
    }
    last = std::move(window);
  }
  return "the window never showed its title bar and bars";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vell-wayland-screenshot OUT.png\n");
    return 2;
  }
  try {
    if (const std::string error = run(argv[1]); !error.empty()) {
      std::fprintf(stderr, "vell-wayland-screenshot: %s\n", error.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vell-wayland-screenshot: %s\n", e.what());
    return 1;
  }
  std::printf("%s\n", argv[1]);
  return 0;
}
