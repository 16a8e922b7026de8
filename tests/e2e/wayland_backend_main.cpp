// vell-wayland-backend-probe: the Wayland backend on its own, without the window module's
// main loop, for the e2e tests and measurements: one window showing the editor screen
// (rendered as vell-snapshot renders it, at the window's size and scale), a frame for each
// configure at the compositor's pace, Ctrl+Q and Ctrl+H as vell has them.
//   vell-wayland-backend-probe [--gl | --cpu] [--title TITLE] [--pattern] [--protocol-error]
// --pattern paints a plain test pattern instead of the screen (cheap frames for timing);
// --protocol-error sends the window's surface a request the protocol forbids after the first
// frame, and prints "sent".
// Prints "frame WxH scale S" on stdout for each frame it presents, "key KEYSYM pressed at MS"
// (or "released") for each key, MS its time. Exit status 0 on a close
// or Ctrl+Q; 1 with one log line on stderr when the compositor is lost or the window
// cannot be made.
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <variant>

#include "cmd/vell-snapshot/snapshot.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/platform/wayland/wayland_backend.hpp"
#include "vell_app_id.hpp"

namespace {

using namespace vell::toolkit;

int fail(const std::string& err) {
  const std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", std::localtime(&now));
  std::fprintf(stderr, "%s %s\n", stamp, err.c_str());
  return 1;
}

void drawPattern(ops::OpList& list, frame::Point sizePx) {
  list.SetColor({63, 81, 181, 255});
  for (std::int64_t y = 0; y < sizePx.Y; y += 64) {
    auto clip = list.PushClip(ops::Rect{0, y, sizePx.X, y + 32});
    list.Paint();
    clip.Pop();
  }
}

bool drawScreen(ops::OpList& list, frame::Point sizePx, float scale) {
  auto image = vell::snapshot::RenderScreen({.WidthPx = static_cast<int>(sizePx.X),
                                             .HeightPx = static_cast<int>(sizePx.Y),
                                             .Scale = scale});
  if (!image.Ok()) return false;
  list.SetImage(std::make_shared<const image::Image>(std::move(image).Value()));
  list.Paint();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  platform::WindowRequest request{
      .Title = "Vell", .AppId = vell::desktop::kAppId, .WidthDp = 390, .HeightDp = 844};
  bool pattern = false, protocolError = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--gl") request.Paint = platform::Painting::Gpu;
    if (arg == "--cpu") request.Paint = platform::Painting::Cpu;
    if (arg == "--pattern") pattern = true;
    if (arg == "--protocol-error") protocolError = true;
    if (arg == "--title" && i + 1 < argc) request.Title = argv[++i];
  }
  auto backend = platform::wayland::Connect(nullptr);
  if (!backend) return fail(backend.ErrorText());
  auto window = backend.Value()->OpenWindow(request);
  if (!window) return fail(window.ErrorText());
  platform::NativeWindow& w = *window.Value();
  bool waiting = false, dirty = true, first = true;
  // The compositor's answer comes inside WaitEvent(), which goes on waiting: a wake-up makes it
  // return, as the window module's frame hand-over does.
  platform::Backend& b = *backend.Value();
  w.PaceWith([&waiting, &b](bool isWaiting) {
    waiting = isWaiting;
    if (!isWaiting) b.Wake();
  });
  ops::OpList list;
  for (;;) {
    if (dirty && !waiting) {
      const frame::Point sizePx = w.SizePx();
      list.Reset();
      if (pattern || !drawScreen(list, sizePx, w.PxPerDp())) drawPattern(list, sizePx);
      if (std::string err = w.Paint(list); !err.empty()) return fail(err);
      w.Present();
      std::printf("frame %lldx%lld scale %g\n", static_cast<long long>(sizePx.X),
                  static_cast<long long>(sizePx.Y), static_cast<double>(w.PxPerDp()));
      std::fflush(stdout);
      dirty = false;
      if (std::exchange(first, false)) {
        if (std::string err = w.AfterFirstFrame(); !err.empty()) return fail(err);
        if (protocolError) {
          // A transform outside the enum: the compositor ends the connection with
          // wl_surface's error invalid_transform.
          wl_surface_set_buffer_transform(platform::wayland::NativeSurface(w), 99);
          wl_display_flush(platform::wayland::NativeDisplay(*backend.Value()));
          std::printf("sent\n");
          std::fflush(stdout);
        }
      }
    }
    const platform::Event event = backend.Value()->WaitEvent();
    if (std::holds_alternative<platform::CloseRequested>(event)) return 0;
    if (const auto* lost = std::get_if<platform::Lost>(&event)) return fail(lost->Err);
    if (std::holds_alternative<platform::Configured>(event)) dirty = true;
    if (const auto* key = std::get_if<platform::Key>(&event)) {
      std::printf("key %u %s at %u\n", key->Keysym, key->Pressed ? "pressed" : "released",
                  key->TimeMs);
      std::fflush(stdout);
    }
    if (const auto* key = std::get_if<platform::Key>(&event); key != nullptr && key->Pressed) {
      const bool ctrlAlone =
          (key->Modifiers & (platform::kCtrl | platform::kShift | platform::kAlt |
                             platform::kSuper)) == platform::kCtrl;
      if (ctrlAlone && key->LatinKeysym == XKB_KEY_q) return 0;
      if (ctrlAlone && key->LatinKeysym == XKB_KEY_h) w.Minimize();
    }
  }
}
