// A nested Wayland compositor for the window tests: weston with its X11 backend inside a
// private Xvfb (its headless backend has no seat, and no keyboard without one), one
// output at a given scale, its socket in a runtime directory of its own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/x_session.hpp"

namespace vell::e2e {

class Weston {
 public:
  // The compositor's socket, in the runtime directory of ClientEnv().
  static constexpr const char* kSocket = "vell-test-wayland";

  // How it composites: GL (llvmpipe here) copies a shm buffer and lets it go at once; pixman,
  // its software renderer, reads the buffer while it is shown and keeps it until the next.
  enum class Renderer { Gl, Pixman };
  // An output `widthDp` × `heightDp` at `scale` pixels per Dp, shown as a window on `server`.
  Weston(const XServer& server, int scale, int widthDp, int heightDp,
         Renderer renderer = Renderer::Gl);
  // What a client needs to run on this compositor.
  std::vector<std::string> ClientEnv() const;
  // The output's window on the X server, once it is mapped; 0 if it never is.
  static unsigned long OutputWindow(XClient& client);
  void Signal(int signal) { process_->Signal(signal); }
  std::optional<int> Wait(milliseconds timeout) { return process_->Wait(timeout); }
  std::string Log() const { return ReadFile(runtime_.Path("weston.log")); }
  // The compositor's scene graph as weston-debug prints it: every view, with the title and
  // app_id of each top-level window ("top-level window 'Vell' of org.example.App").
  std::string SceneGraph() const;
  // Where the output shows the content of the top-level window titled `title`, in Dp from
  // the output's top left corner (max exclusive), from the scene graph; nothing while it shows
  // none (not mapped yet, or minimised).
  struct Bounds {
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  };
  std::optional<Bounds> ToplevelBounds(const std::string& title) const;

 private:
  TempDir runtime_;  // made by mkdtemp: mode 0700, as libwayland wants it
  std::unique_ptr<Process> process_;
};

}  // namespace vell::e2e
