// weston started on a private Xvfb, and waited for until its socket is there.
#include "tests/e2e/weston_session.hpp"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace vell::e2e {

// Returns only once weston's socket file exists, so a client can be started straight after. On
// failure it throws with weston's own log in the message.
Weston::Weston(const XServer& server, int scale, int widthDp, int heightDp, Renderer renderer) {
  std::vector<std::string> argv{
      "weston", "--backend=x11-backend.so", std::string("--socket=") + kSocket,
      "--width=" + std::to_string(widthDp), "--height=" + std::to_string(heightDp),
      "--scale=" + std::to_string(scale), "--idle-time=0",
      // Its debug protocol: what the compositor knows of each window, for SceneGraph().
      "--debug", "--log=" + runtime_.Path("weston.log")};
  if (renderer == Renderer::Pixman) {
    argv.push_back("--use-pixman");
  }
  process_ = std::make_unique<Process>(
      argv,
      std::vector<std::string>{server.DisplayEnv(), "XDG_RUNTIME_DIR=" + runtime_.Path(""),
                               "WAYLAND_DISPLAY="},
      "/dev/null", "/dev/null");
  const auto deadline = Clock::now() + milliseconds(15000);
  // Also watching the process makes a weston that exits early fail within about one 10 ms step
  // instead of after the full 15 s.
  while (!std::filesystem::exists(runtime_.Path(kSocket))) {
    if (Clock::now() >= deadline || !process_->Running()) {
      throw std::runtime_error("weston did not start: " + Log());
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
}

std::vector<std::string> Weston::ClientEnv() const {
  return {"XDG_RUNTIME_DIR=" + runtime_.Path(""), std::string("WAYLAND_DISPLAY=") + kSocket};
}

// Each call writes to the same scene-graph file. A timeout or a non-zero exit gives an empty
// string, which ToplevelBounds() turns into nothing.
std::string Weston::SceneGraph() const {
  const std::string path = runtime_.Path("scene-graph");
  Process debug({"weston-debug", "scene-graph"},
                {"XDG_RUNTIME_DIR=" + runtime_.Path(""), std::string("WAYLAND_DISPLAY=") + kSocket},
                path, "/dev/null");
  // It prints the graph once and ends.
  return debug.Wait(milliseconds(10000)) == 0 ? ReadFile(path) : "";
}

// Finds the quoted title, then the first position after it. The closing quote keeps 'Vell' from
// matching a longer title. Both finds are checked before `at` is used as an offset, and sscanf
// must fill all four numbers: "position: (10, 20) -> (400, 864)" gives X1 = 10 and X2 = 400, a
// width of 390 Dp.
std::optional<Weston::Bounds> Weston::ToplevelBounds(const std::string& title) const {
  const std::string graph = SceneGraph();
  const std::size_t view = graph.find("top-level window '" + title + "'");
  const std::size_t at = graph.find("position: (", view);
  Bounds bounds;
  if (view == std::string::npos || at == std::string::npos ||
      std::sscanf(graph.c_str() + at, "position: (%d, %d) -> (%d, %d)", &bounds.X1, &bounds.Y1,
                  &bounds.X2, &bounds.Y2) != 4) {
    return std::nullopt;
  }
  return bounds;
}

unsigned long Weston::OutputWindow(XClient& client) {
  return client.FindWindow("Weston Compositor - screen0", milliseconds(15000));
}

}  // namespace vell::e2e
