// Headless wlroots compositors for the window tests: sway (a tiling desktop, the Vell window
// floating on one output) and cage (a kiosk running one program). Neither runs as root: as
// root they run as nobody, in a runtime directory of their own. Screenshots come from grim,
// keys from wtype, commands from swaymsg.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/x_session.hpp"

namespace vell::e2e {

class Wlroots {
 public:
  // sway with one headless output (HEADLESS-1) of `widthPx` × `heightPx` pixels at `scale`,
  // and where `secondScale` is given a second one (HEADLESS-2, to its right) at that scale,
  // as large in Dp.
  static std::unique_ptr<Wlroots> Sway(int scale, int widthPx, int heightPx,
                                       std::optional<int> secondScale = std::nullopt);
  // cage with a 1280 × 720 output, running `program` with `env` as its one client, whose
  // stderr and exit status it keeps for ClientStderr() and ClientStatus().
  static std::unique_ptr<Wlroots> Cage(const std::string& program,
                                       const std::vector<std::string>& env);

  // What a client needs to run on this compositor.
  std::vector<std::string> ClientEnv() const;
  // The whole of `output` (the first where empty); empty when grim cannot take it.
  toolkit::image::Image Screenshot(const std::string& output = "") const;
  // Types with wtype (`args` as wtype takes them); true when it ran.
  bool Type(const std::vector<std::string>& args) const;
  // Runs swaymsg with `command`; true when sway carried it out.
  bool SwayMsg(const std::string& command) const;
  // cage's client's exit status once it has ended; nothing before.
  std::optional<int> ClientStatus() const;
  std::string ClientStderr() const { return ReadFile(runtime_.Path("client-stderr")); }
  void Signal(int signal) { process_->Signal(signal); }
  std::optional<int> Wait(milliseconds timeout) { return process_->Wait(timeout); }
  std::string Log() const { return ReadFile(runtime_.Path("compositor.log")); }

 private:
  Wlroots() = default;
  void Start(std::vector<std::string> argv, const std::string& socket,
             std::vector<std::string> env = {});
  bool RunTool(std::vector<std::string> argv, const std::vector<std::string>& env) const;

  TempDir runtime_;
  std::string socket_;
  std::unique_ptr<Process> process_;
};

}  // namespace vell::e2e
