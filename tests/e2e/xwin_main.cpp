// vell-xwin: small X window chores for scripts (the run script, the start-up benchmark):
//   vell-xwin find TITLE [SECONDS]       prints the id of the mapped window titled TITLE
//   vell-xwin size ID                    prints "WIDTH HEIGHT"
//   vell-xwin wait-pixel ID X Y R G B [SECONDS]  waits until that pixel has that colour
//   vell-xwin first-pixel TITLE X Y R G B [SECONDS]  waits for the window, then for that
//                                        pixel's colour; prints the wall-clock time then (ns
//                                        since the epoch) and the window id
//   vell-xwin shot ID FILE.png           saves the window's pixels as a PNG
//   vell-xwin wait-image ID FILE.png [SECONDS]  waits until the window shows exactly that
//                                        picture (its colours; the window's size)
//   vell-xwin identity ID                prints "class INSTANCE CLASS" (WM_CLASS) and
//                                        "icons WxH ..." (the sizes of _NET_WM_ICON)
//   vell-xwin close ID                   sends WM_DELETE_WINDOW, as a window manager does
// The display is $DISPLAY. Exit status 0 on success, 1 on failure (with a message).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "tests/e2e/x_session.hpp"

namespace {

using namespace vell::e2e;

int fail(const std::string& message) {
  std::fprintf(stderr, "vell-xwin: %s\n", message.c_str());
  return 1;
}

milliseconds seconds(const char* text) {
  return milliseconds(static_cast<long>(std::atof(text) * 1000));
}

struct Want {
  int X, Y, R, G, B;
};

Want parseWant(char** args) {
  return {std::atoi(args[0]), std::atoi(args[1]), std::atoi(args[2]), std::atoi(args[3]),
          std::atoi(args[4])};
}

bool waitPixel(XClient& client, unsigned long window, const Want& want,
               Clock::time_point deadline) {
  do {
    const XClient::Rgb got = client.PixelAt(window, want.X, want.Y);
    if (got.R == want.R && got.G == want.G && got.B == want.B) {
      return true;
    }
    std::this_thread::sleep_for(milliseconds(1));
  } while (Clock::now() < deadline);
  return false;
}

int firstPixel(XClient& client, const char* title, const Want& want, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  unsigned long window = 0;
  while (window == 0 && Clock::now() < deadline) {
    window = client.FindWindow(title, milliseconds(0));
    std::this_thread::sleep_for(milliseconds(1));
  }
  if (window == 0 || !waitPixel(client, window, want, deadline)) {
    return fail(std::string("no frame from ") + title);
  }
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::printf(
      "%lld %lu\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
      window);
  return 0;
}

int shot(XClient& client, unsigned long window, const char* path) {
  auto png = vell::toolkit::image::EncodePng(client.Capture(window));
  if (!png) {
    return fail(png.ErrorText());
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.Value().data()),
            static_cast<std::streamsize>(png.Value().size()));
  return out ? 0 : fail(std::string("cannot write ") + path);
}

// Pixels of the window's capture that differ from `want` in colour ("" when none); a capture
// of another size differs whole.
std::string difference(const vell::toolkit::image::Image& shown,
                       const vell::toolkit::image::Image& want) {
  if (shown.Width != want.Width || shown.Height != want.Height) {
    return "the window is " + std::to_string(shown.Width) + "x" + std::to_string(shown.Height) +
           ", the picture " + std::to_string(want.Width) + "x" + std::to_string(want.Height);
  }
  long differing = 0;
  for (int y = 0; y < want.Height; ++y) {
    for (int x = 0; x < want.Width; ++x) {
      differing += std::memcmp(shown.At(x, y), want.At(x, y), 3) != 0 ? 1 : 0;
    }
  }
  return differing == 0 ? "" : std::to_string(differing) + " pixels differ";
}

int waitImage(XClient& client, unsigned long window, const char* path, milliseconds timeout) {
  const std::string bytes = ReadFile(path);
  auto want = vell::toolkit::image::DecodePng(
      {reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()});
  if (!want) {
    return fail(std::string(path) + ": " + want.ErrorText());
  }
  const auto deadline = Clock::now() + timeout;
  std::string why;
  do {
    why = difference(client.Capture(window), want.Value());
    if (why.empty()) {
      return 0;
    }
    std::this_thread::sleep_for(milliseconds(50));
  } while (Clock::now() < deadline);
  return fail("the window never showed " + std::string(path) + ": " + why);
}

int identity(XClient& client, unsigned long window) {
  const XClient::Class names = client.WindowClass(window);
  std::printf("class %s %s\nicons", names.Instance.c_str(), names.Name.c_str());
  for (const auto& icon : client.WindowIcons(window)) {
    std::printf(" %dx%d", icon.Width, icon.Height);
  }
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (argc < 3 || display == nullptr) {
    return fail(
        "usage: vell-xwin find|size|wait-pixel|first-pixel|shot|wait-image|identity|close ... "
        "(needs DISPLAY)");
  }
  try {
    XClient client(display);
    const std::string command = argv[1];
    if (command == "first-pixel" && argc >= 9) {
      return firstPixel(client, argv[2], parseWant(argv + 3),
                        argc > 9 ? seconds(argv[9]) : milliseconds(10000));
    }
    if (command == "find") {
      const unsigned long window =
          client.FindWindow(argv[2], argc > 3 ? seconds(argv[3]) : milliseconds(10000));
      if (window == 0) {
        return fail(std::string("no window titled ") + argv[2]);
      }
      std::printf("%lu\n", window);
      return 0;
    }
    const unsigned long window = std::strtoul(argv[2], nullptr, 0);
    if (command == "size") {
      const XClient::Size size = client.WindowSize(window);
      std::printf("%d %d\n", size.Width, size.Height);
      return 0;
    }
    if (command == "wait-pixel" && argc >= 8) {
      const auto timeout = argc > 8 ? seconds(argv[8]) : milliseconds(10000);
      return waitPixel(client, window, parseWant(argv + 3), Clock::now() + timeout)
                 ? 0
                 : fail("pixel never reached the colour");
    }
    if (command == "shot" && argc >= 4) {
      return shot(client, window, argv[3]);
    }
    if (command == "wait-image" && argc >= 4) {
      return waitImage(client, window, argv[3], argc > 4 ? seconds(argv[4]) : milliseconds(10000));
    }
    if (command == "identity") {
      return identity(client, window);
    }
    if (command == "close") {
      client.Close(window);
      return 0;
    }
    return fail("unknown command " + command);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
