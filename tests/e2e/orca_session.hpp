// A desktop with a screen reader: a private Xvfb, openbox, Vell, and Orca started after it,
// all on the test's own session bus (the test runs under dbus-run-session), with a home of
// their own. What Orca says is read from its debug log, written through a terminal (script)
// so that each line is there as soon as it is written.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/x_session.hpp"

namespace vell::e2e {

// Orca's debug log as it grows.
class OrcaLog {
 public:
  explicit OrcaLog(std::string path) : path_(std::move(path)) {}
  // Everything Orca has said so far, an utterance an entry, verbatim.
  std::vector<std::string> Spoken() const;
  // Lines of the log that hold `text`.
  int Count(const std::string& text) const;
  std::string Text() const { return ReadFile(path_); }

 private:
  std::string path_;
};

class OrcaSession {
 public:
  // Starts the session and `vellProgram` in it; Orca once Vell's window shows its bars.
  explicit OrcaSession(const std::string& vellProgram);
  ~OrcaSession();
  OrcaSession(const OrcaSession&) = delete;
  OrcaSession& operator=(const OrcaSession&) = delete;

  // Starts Orca and waits until it is up (false if it did not come up).
  bool StartOrca();
  unsigned long VellWindow() const { return window_; }
  Process& Vell() { return *vell_; }
  XClient& X() { return *x_; }
  const OrcaLog& Log() const { return *log_; }
  std::string VellStderr() const { return ReadFile(dir_.Path("vell.stderr")); }
  std::vector<std::string> Env() const;

  // Runs xdotool with `args` on the session's display; true on success.
  bool Xdotool(const std::string& args);
  // The (visible) window titled `title`, within 15 s; 0 if none.
  unsigned long FindWindow(const std::string& title, bool visible = true);
  // Gives `window` the focus as a click on it would: the window manager activates it.
  bool Activate(unsigned long window) {
    return Xdotool("windowactivate --sync " + std::to_string(window));
  }
  // A second window (xlogo) to take the focus from Vell.
  unsigned long OtherWindow();

  // What Orca says from now on: waits until every one of `wanted` has been said (in any
  // order), `settle` longer for the rest of what it says, and returns all of it; within
  // `timeout`.
  std::vector<std::string> SaysAfter(const std::vector<std::string>& wanted,
                                     std::chrono::milliseconds timeout,
                                     std::chrono::milliseconds settle);
  // Marks where SaysAfter starts from.
  void Mark();

 private:
  XServer server_{Glx::On, 1280, 1024};
  TempDir dir_;
  std::unique_ptr<Process> openbox_, vell_, orca_, other_;
  std::unique_ptr<XClient> x_;
  std::unique_ptr<OrcaLog> log_;
  unsigned long window_ = 0;
  std::size_t mark_ = 0;
};

}  // namespace vell::e2e
