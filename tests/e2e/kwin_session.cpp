// kwin_wayland started headless on a bus of its own, and driven over that bus with gdbus.
#include "tests/e2e/kwin_session.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "internal/toolkit/image/image.hpp"

namespace vell::e2e {
namespace {

constexpr const char* kSocket = "wayland-kwin";

void waitForFile(const std::string& path, Process& process, const std::string& what,
                 const std::string& logPath) {
  const auto deadline = Clock::now() + milliseconds(20000);
  while (!std::filesystem::exists(path)) {
    if (Clock::now() >= deadline || !process.Running()) {
      throw std::runtime_error(what + " did not start: " + ReadFile(logPath));
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
}

// The value of `key` in gdbus's printing of an a{sv} ("'width': <uint32 800>"); -1 if none.
long replyNumber(const std::string& reply, const std::string& key) {
  const std::size_t at = reply.find("'" + key + "': <");
  if (at == std::string::npos) return -1;
  std::istringstream value(reply.substr(at + key.size() + 5));
  std::string type;
  long number = -1;
  value >> type >> number;
  return number;
}

}  // namespace

KWin::KWin(double scale, int widthDp, int heightDp) {
  HandToUnprivileged(runtime_.Path(""));
  // The copy carries no file capability.
  const std::string program = runtime_.Path("kwin_wayland");
  std::filesystem::copy_file("/usr/bin/kwin_wayland", program);
  HandToUnprivileged(program);
  const std::string bus = runtime_.Path("bus");
  bus_ = std::make_unique<Process>(
      Unprivileged({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus}),
      std::vector<std::string>{}, "/dev/null", runtime_.Path("bus.log"));
  waitForFile(bus, *bus_, "the session bus", runtime_.Path("bus.log"));
  std::ostringstream scaleText;
  scaleText << scale;
  kwin_ = std::make_unique<Process>(
      Unprivileged({program, "--virtual", "--width", std::to_string(widthDp), "--height",
                    std::to_string(heightDp), "--scale", scaleText.str(), "--no-lockscreen",
                    "--socket", kSocket}),
      std::vector<std::string>{
          "XDG_RUNTIME_DIR=" + runtime_.Path(""), "HOME=" + runtime_.Path(""),
          "WAYLAND_DISPLAY=", "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus,
          "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1"},
      "/dev/null", runtime_.Path("kwin.log"));
  waitForFile(runtime_.Path(kSocket), *kwin_, "kwin_wayland", runtime_.Path("kwin.log"));
}

std::vector<std::string> KWin::ClientEnv() const {
  return {"XDG_RUNTIME_DIR=" + runtime_.Path(""), std::string("WAYLAND_DISPLAY=") + kSocket,
          "DISPLAY="};
}

std::optional<std::string> KWin::onBus(std::vector<std::string> argv) const {
  const std::string out = runtime_.Path("tool-stdout");
  std::filesystem::remove(out);
  Process tool(
      Unprivileged(std::move(argv)),
      {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime_.Path("bus"), "HOME=" + runtime_.Path("")},
      out, "/dev/null");
  if (tool.Wait(milliseconds(10000)) != 0) return std::nullopt;
  return ReadFile(out);
}

toolkit::image::Image KWin::Screenshot() const {
  const std::string reply = runtime_.Path("screenshot-reply"), raw = runtime_.Path("screenshot");
  std::filesystem::remove(reply);
  std::filesystem::remove(raw);
  // KWin writes the pixels into the pipe after its reply, from a thread of its own, and closes
  // it when done: cat's end of the file is the screenshot's.
  const std::optional<std::string> ran = onBus(
      {"sh", "-c",
       "gdbus call --session -d org.kde.KWin -o /org/kde/KWin/ScreenShot2 "
       "-m org.kde.KWin.ScreenShot2.CaptureScreen Virtual-0 \"{'native-resolution': <true>}\" 3 "
       "3>&1 >\"$0\" | cat >\"$1\"",
       reply, raw});
  const std::string text = ReadFile(reply);
  const long width = replyNumber(text, "width"), height = replyNumber(text, "height");
  const long stride = replyNumber(text, "stride"), format = replyNumber(text, "format");
  // QImage's RGB32, ARGB32 and ARGB32_Premultiplied: B, G, R, A in memory; the output is opaque.
  constexpr long kRgb32 = 4, kArgb32Premultiplied = 6;
  const std::string pixels = ReadFile(raw);
  if (!ran || width <= 0 || height <= 0 || stride < width * 4 || format < kRgb32 ||
      format > kArgb32Premultiplied || static_cast<long>(pixels.size()) < stride * height) {
    return {};
  }
  // Native-endian 32-bit words: blue, green, red, then alpha in memory.
  return OpaquePicture(pixels, static_cast<int>(width), static_cast<int>(height), stride, 2, 0);
}

bool KWin::RunScript(const std::string& source) {
  const std::string name = "vell-test-" + std::to_string(scripts_++);
  const std::string path = runtime_.Path(name + ".js");
  {
    std::ofstream out(path);
    out << source;
  }
  chmod(path.c_str(), 0644);
  const std::optional<std::string> loaded =
      onBus({"gdbus", "call", "--session", "-d", "org.kde.KWin", "-o", "/Scripting", "-m",
             "org.kde.kwin.Scripting.loadScript", path, name});
  // "(id,)", or "(-1,)" when KWin refused it.
  int id = -1;
  if (!loaded || std::sscanf(loaded->c_str(), "(%d,)", &id) != 1 || id < 0) return false;
  // Left loaded: KWin reads and runs the file on its own time, after run() has returned.
  return onBus({"gdbus", "call", "--session", "-d", "org.kde.KWin", "-o", "/" + std::to_string(id),
                "-m", "org.kde.kwin.Script.run"})
      .has_value();
}

}  // namespace vell::e2e
