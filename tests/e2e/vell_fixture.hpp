// The fixture of the window tests: a private Xvfb, the vell program on it, and pixel helpers.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/x_session.hpp"

namespace vell::e2e {

using toolkit::image::Image;

inline std::string vellPath() {
  const char* path = std::getenv("VELL_BIN");
  return path != nullptr ? path : VELL_PROGRAM;
}

// vell painting with GL whatever the machine has: the window's GL path.
inline std::string vellGlPath() {
  const char* path = std::getenv("VELL_GL_BIN");
  return path != nullptr ? path : VELL_GL_PROGRAM;
}

// The GL libraries and drivers mapped into process `pid`, one file a line; empty when none.
// libgbm is not among them: it loads no driver until a device is opened through it.
inline std::string GlLibrariesOf(pid_t pid) {
  const std::string maps = ReadFile("/proc/" + std::to_string(pid) + "/maps");
  std::string found;
  for (std::size_t at = 0; at < maps.size();) {
    std::size_t end = maps.find('\n', at);
    if (end == std::string::npos) end = maps.size();
    const std::string line = maps.substr(at, end - at);
    at = end + 1;
    const std::size_t slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string file = line.substr(slash + 1);
    for (const char* gl : {"libGL", "libEGL", "libGLX", "libGLES", "_dri.so",
                           "swrast", "llvmpipe", "libLLVM", "libgallium"}) {
      if (file.find(gl) != std::string::npos && found.find(file) == std::string::npos) {
        found += file + "\n";
      }
    }
  }
  return found;
}

struct Rgb {
  int R, G, B;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
constexpr Rgb white{255, 255, 255};
constexpr Rgb barGrey{230, 230, 230};

// (-1, -1, -1) outside the image.
inline Rgb pixel(const Image& img, int x, int y) {
  if (x < 0 || y < 0 || x >= img.Width || y >= img.Height) {
    return {-1, -1, -1};
  }
  const std::uint8_t* p = img.At(x, y);
  return {p[0], p[1], p[2]};
}

// An integer pixel rectangle, max exclusive.
struct Box {
  int MinX, MinY, MaxX, MaxY;
  bool Contains(int x, int y) const { return x >= MinX && x < MaxX && y >= MinY && y < MaxY; }
};

// The two bars of a window of this size, laid out one Dp to a pixel.
inline std::vector<Box> barsFor(int widthPx, int heightPx) {
  return {{10, 10, widthPx - 10, 90}, {10, heightPx - 34, widthPx - 10, heightPx - 10}};
}

// Pixels outside `boxes` that are not white, as "(x,y)" (at most a few).
inline std::string nonWhiteOutside(const Image& img, const std::vector<Box>& boxes) {
  std::string found;
  int count = 0;
  for (int y = 0; y < img.Height; ++y) {
    for (int x = 0; x < img.Width; ++x) {
      bool inside = false;
      for (const Box& box : boxes) {
        inside = inside || box.Contains(x, y);
      }
      if (!inside && pixel(img, x, y) != white && ++count <= 5) {
        found += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
      }
    }
  }
  return count == 0 ? "" : found + "(" + std::to_string(count) + " in all)";
}

// One line "YYYY/MM/DD hh:mm:ss text" with a non-empty text and a final line feed.
inline bool IsOneLogLine(const std::string& text) {
  const std::string shape = "dddd/dd/dd dd:dd:dd ";
  if (text.size() < shape.size() + 2 || text.back() != '\n') {
    return false;
  }
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) {
      return false;
    }
  }
  return text.find('\n') == text.size() - 1;
}

class VellWindow : public ::testing::Test {
 protected:
  void StartVell(std::vector<std::string> extraEnv = {}, const std::string& program = vellPath()) {
    extraEnv.push_back(server_.DisplayEnv());
    vell_ = std::make_unique<Process>(std::vector<std::string>{program}, extraEnv,
                                      dir_.Path("stdout"), dir_.Path("stderr"));
  }

  // The window once it shows its first frame (painted white where nothing is drawn; an
  // unpainted window is black).
  unsigned long WaitForFirstFrame(XClient& client) {
    const unsigned long window = client.FindWindow("Vell", milliseconds(15000));
    if (window == 0) {
      ADD_FAILURE() << "no window titled Vell appeared";
      return 0;
    }
    WaitForPixel(client, window, 1, 1, white);
    return window;
  }

  void WaitForPixel(XClient& client, unsigned long window, int x, int y, Rgb want) {
    const auto deadline = Clock::now() + milliseconds(15000);
    Rgb got{};
    while (Clock::now() < deadline) {
      const XClient::Rgb read = client.PixelAt(window, x, y);
      got = {read.R, read.G, read.B};
      if (got == want) {
        return;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
    ADD_FAILURE() << "pixel (" << x << "," << y << ") stayed (" << got.R << "," << got.G << ","
                  << got.B << ")";
  }

  // The window's pixels once two captures in a row agree: a capture can land between the
  // bands of a swap that is still being copied to the server.
  static Image StableCapture(XClient& client, unsigned long window) {
    Image last = client.Capture(window);
    const auto deadline = Clock::now() + milliseconds(5000);
    while (Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(50));
      Image next = client.Capture(window);
      if (next.Width == last.Width && next.Height == last.Height && next.Pixels == last.Pixels) {
        break;
      }
      last = std::move(next);
    }
    return last;
  }

  std::string Stderr() const { return ReadFile(dir_.Path("stderr")); }

  XServer server_;
  TempDir dir_;
  std::unique_ptr<Process> vell_;
};

}  // namespace vell::e2e
