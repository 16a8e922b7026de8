// mutter as a headless Wayland compositor for the window tests: one virtual monitor, on a
// session bus of its own, with a pipewire daemon beside it. Screenshots are frames of a screen
// cast of the monitor (org.gnome.Mutter.ScreenCast, read from pipewire with gst-launch), and
// the pointer and keyboard are driven through the remote desktop session the cast belongs to
// (org.gnome.Mutter.RemoteDesktop). mutter ends such a session when its caller's connection
// goes, so the calls go over one connection held for the session's life.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/x_session.hpp"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GVariant GVariant;

namespace vell::e2e {

class MutterSession {
 public:
  // Started with a monitor of `widthPx` × `heightPx` and the screen cast running; throws
  // with the logs when a part of it does not start.
  MutterSession(int widthPx, int heightPx);
  ~MutterSession();
  MutterSession(const MutterSession&) = delete;
  MutterSession& operator=(const MutterSession&) = delete;

  // What a client needs to run on this compositor (not its session bus).
  std::vector<std::string> ClientEnv() const;
  // The monitor as the cast's next frame shows it; empty when no frame came.
  toolkit::image::Image Screenshot() const;
  // The pointer to (`x`, `y`) on the monitor, in its pixels. mutter gives its seat the
  // pointer with the first such call: a client learns of it some time after.
  bool MovePointer(double x, double y);
  // A left click where the pointer is. Both false when mutter refused it.
  bool Click();
  // The logs of mutter, pipewire, wireplumber and the last gst-launch, and the last call's
  // error.
  std::string Log() const;

 private:
  struct Unref {
    void operator()(GDBusConnection* connection) const;
    void operator()(GMainContext* context) const;
    void operator()(GVariant* value) const;
  };
  using Reply = std::unique_ptr<GVariant, Unref>;
  // `method` of `interface` at `path` of `name`, with `parameters` (a floating GVariant, taken);
  // its reply, or nothing with the error in `error_`.
  Reply call(const std::string& name, const std::string& path, const std::string& interface,
             const std::string& method, GVariant* parameters);
  void startCast();

  // Ended in reverse: the connection (which ends the sessions), mutter, wireplumber, pipewire, the
  // bus, then the directory they all have their sockets in.
  TempDir runtime_;  // made by mkdtemp: mode 0700, as libwayland wants it
  std::unique_ptr<Process> bus_, pipewire_, wireplumber_, mutter_;
  std::unique_ptr<GMainContext, Unref> context_;
  std::unique_ptr<GDBusConnection, Unref> connection_;
  std::string remoteDesktop_, stream_;  // the sessions' object paths
  std::uint32_t node_ = 0;              // the cast's pipewire node
  int widthPx_ = 0, heightPx_ = 0;
  std::string error_;
};

}  // namespace vell::e2e
