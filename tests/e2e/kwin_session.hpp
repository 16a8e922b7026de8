// KWin on Wayland for the window tests: kwin_wayland's virtual backend (headless, one
// output, Virtual-0) on a session bus of its own. Screenshots come through its
// org.kde.KWin.ScreenShot2 interface, window commands through scripts it loads over
// org.kde.kwin.Scripting, both driven with gdbus. It runs as an unprivileged user where the
// tests run as root (the bus then accepts that user alone: gdbus runs as it too), from a copy
// of kwin_wayland without the file capability the installed one carries, which a machine
// without cap_sys_resource in its bounding set refuses to execute.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/x_session.hpp"

namespace vell::e2e {

class KWin {
 public:
  // One output of `widthDp` × `heightDp` at `scale` pixels per Dp (a fractional scale is
  // offered to clients through wp_fractional_scale_v1).
  KWin(double scale, int widthDp, int heightDp);
  KWin(const KWin&) = delete;
  KWin& operator=(const KWin&) = delete;

  // What a client needs to run on this compositor (not KWin's session bus).
  std::vector<std::string> ClientEnv() const;
  // The whole output at its own pixels; empty when KWin cannot give it (not started yet).
  toolkit::image::Image Screenshot() const;
  // Loads `source` as a KWin script and has KWin run it; true when KWin took it. It runs
  // soon after, not before this returns; what it prints ends up in Log().
  bool RunScript(const std::string& source);
  void Signal(int signal) { kwin_->Signal(signal); }
  std::optional<int> Wait(milliseconds timeout) { return kwin_->Wait(timeout); }
  std::string Log() const { return ReadFile(runtime_.Path("kwin.log")); }

 private:
  // Runs `argv` as KWin's user, on its bus; its stdout, or nothing when it failed.
  std::optional<std::string> onBus(std::vector<std::string> argv) const;

  // Ended in reverse: KWin, then its bus, then the directory both have their sockets in.
  TempDir runtime_;  // made by mkdtemp: mode 0700, as libwayland wants it
  std::unique_ptr<Process> bus_;
  std::unique_ptr<Process> kwin_;
  int scripts_ = 0;
};

}  // namespace vell::e2e
