// Helpers for driving the real window: child processes, a private Xvfb server, and an Xlib
// connection that finds windows by title, reads their size and pixels, and closes them the
// way a window manager does.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/toolkit/image/image.hpp"

struct _XDisplay;

namespace vell::e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A child process; killed and reaped on destruction if still running.
class Process {
 public:
  // Runs `argv` with `extraEnv` ("NAME=value") added to this process's environment, and the
  // variables named alone ("NAME") taken out of it; stdout and stderr go to the given files
  // ("" keeps ours).
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
          const std::string& stdoutPath = "", const std::string& stderrPath = "");
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running();
  // The exit status (or 128 + signal) once it ends within `timeout`; nothing otherwise.
  std::optional<int> Wait(milliseconds timeout);
  void Signal(int signal);
  // Whether it is stopped (SIGSTOP, all its threads) within `timeout`; false once it ended.
  bool WaitStopped(milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

enum class Glx { On, Off };

struct XServerOptions {
  Glx GlxExtension = Glx::On;
  int WidthPx = 2000, HeightPx = 2000;
  int Depth = 24;                      // bits a pixel of the screen's default visual
  std::vector<std::string> ExtraArgs;  // as Xvfb takes them ("-extension", "MIT-SHM")
  std::vector<std::string> Wrapper;    // a command Xvfb runs under ("unshare", "--ipc")
};

// A private Xvfb on a display number of its own, with GLX unless asked.
class XServer {
 public:
  explicit XServer(Glx glx = Glx::On, int widthPx = 2000, int heightPx = 2000);
  explicit XServer(const XServerOptions& options);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  const std::string& Display() const { return display_; }
  std::string DisplayEnv() const { return "DISPLAY=" + display_; }
  // Stops the server (SIGTERM, or `signal`) and waits for it. Its display number stays taken
  // until this object goes: a client that connects after the kill must find no server there,
  // not the next test's, which would otherwise be given the freed number.
  void Kill(int signal = SIGTERM);

 private:
  std::string display_;
  std::unique_ptr<Process> process_;
  std::string heldLock_;  // the lock file written after the kill, removed with this object
};

// One Xlib connection to a display.
class XClient {
 public:
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  // Sets the root window's resource string, as `xrdb -merge` would for a fresh server.
  void SetResources(const std::string& resources);
  // Sets the root window's _NET_WORKAREA (one desktop), as a window manager does.
  void SetWorkArea(int x, int y, int widthPx, int heightPx);
  // The first mapped top-level window titled exactly `title`, within `timeout`; 0 if none. A
  // window a window manager has framed counts as top-level.
  unsigned long FindWindow(const std::string& title, milliseconds timeout);
  unsigned long Root() const;
  // The running window manager's name (_NET_SUPPORTING_WM_CHECK's _NET_WM_NAME) once it has
  // set it, within `timeout`; empty if none.
  std::string WindowManagerName(milliseconds timeout);
  struct Size {
    int Width = 0, Height = 0;
  };
  Size WindowSize(unsigned long window);
  // The window's top-left corner on the root window.
  struct Point {
    int X = 0, Y = 0;
  };
  Point ScreenOrigin(unsigned long window);
  // _NET_FRAME_EXTENTS: what the window manager's frame adds on each side; zeros when unset.
  struct Extents {
    int Left = 0, Right = 0, Top = 0, Bottom = 0;
  };
  Extents FrameExtents(unsigned long window);
  void Resize(unsigned long window, int widthPx, int heightPx);
  // XDestroyWindow, as another program may do to any window.
  void Destroy(unsigned long window);
  // While grabbed, the server carries out this connection's requests alone: other clients'
  // wait, though they still receive the events this one causes.
  void GrabServer();
  void UngrabServer();
  // The window's pixels as RGBA8 (alpha 255); empty while it cannot be read (unmapped, off
  // screen).
  toolkit::image::Image Capture(unsigned long window);
  // The pixels of the rectangle at (x, y) of `widthPx` × `heightPx` in the window.
  toolkit::image::Image Capture(unsigned long window, int x, int y, int widthPx, int heightPx);
  // One pixel, read cheaply; (-1, -1, -1) while it cannot be read.
  struct Rgb {
    int R = -1, G = -1, B = -1;
  };
  Rgb PixelAt(unsigned long window, int x, int y);
  // The minimum size of WM_NORMAL_HINTS; zeros while the window asks for none.
  Size MinSize(unsigned long window);
  // WM_CLASS: the instance and class names; both empty when it is not set.
  struct Class {
    std::string Instance, Name;
  };
  Class WindowClass(unsigned long window);
  // The pictures of _NET_WM_ICON (RGBA8), in the order the window lists them; none when it is
  // not set.
  std::vector<toolkit::image::Image> WindowIcons(unsigned long window);
  // Asks the window to draw itself again (an Expose event), as a window uncovered does.
  void AskToRedraw(unsigned long window);
  // Sends WM_DELETE_WINDOW, as a window manager does when the user closes the window.
  void Close(unsigned long window);
  // Takes the window manager's part from here on: requests to map, move or iconify
  // top-level windows come to this connection instead of taking effect.
  void ActAsWindowManager();
  // Whether `window` asks to be iconified (a WM_CHANGE_STATE IconicState client message)
  // within `timeout` (0: whether it has asked by now); needs ActAsWindowManager() first.
  bool WaitForIconifyRequest(unsigned long window, milliseconds timeout);

 private:
  _XDisplay* display_ = nullptr;
};

// CPU ticks (utime + stime) of a process and the voluntary context switches of all its
// threads, from /proc.
struct ProcessUsage {
  long long CpuTicks = 0;
  long long VoluntarySwitches = 0;
  long long RssKb = 0;
};
ProcessUsage ReadUsage(pid_t pid);

std::string ReadFile(const std::string& path);
// `argv` run as nobody where the tests run as root (compositors that refuse root), as it is
// elsewhere.
std::vector<std::string> Unprivileged(std::vector<std::string> argv);
// Gives `path` to that user where the tests run as root; throws when it cannot.
void HandToUnprivileged(const std::string& path);
// A compositor's picture of 4-byte pixels, rows `strideBytes` apart, as opaque RGBA8; `redAt`
// and `blueAt` are where red and blue sit in a pixel (green at 1). The bytes must hold it.
toolkit::image::Image OpaquePicture(const std::string& bytes, int widthPx, int heightPx,
                                    long strideBytes, int redAt, int blueAt);
// A fresh, empty temporary directory; removed with its files on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

}  // namespace vell::e2e
