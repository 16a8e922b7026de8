// Child processes, a private Xvfb, and the Xlib side of the window tests.
#include "tests/e2e/x_session.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

// Starts and supervises child processes, runs a private Xvfb on a random display number, and
// drives and inspects windows over Xlib. Process learns through a pipe whether exec worked and
// keeps the exit status once the child is reaped; XServer is built on it and hears through another
// pipe that the display is ready. XClient holds one connection: its requests that change something
// end in XSync, so the server has handled them on return, and its waiting methods poll until a
// deadline. The helpers at the end read /proc, drop root privileges, convert pixels and keep a
// temporary directory.
extern char** environ;

namespace vell::e2e {
namespace {

// An extra "NAME=value" sets or replaces a variable, and a bare "NAME" removes it; "NAME=" leaves
// it set but empty. The map keeps one entry per name, so of two extras for the same name the later
// one wins.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> vars;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    vars[text.substr(0, text.find('='))] = text;
  }
  for (const std::string& text : extra) {
    if (text.find('=') == std::string::npos) {
      vars.erase(text);
    } else {
      vars[text.substr(0, text.find('='))] = text;
    }
  }
  std::vector<std::string> merged;
  for (auto& [name, text] : vars) {
    merged.push_back(text);
  }
  return merged;
}

// The pointers lead into `strings`, which must stay alive and unchanged while they are used. The
// closing null is the end mark exec looks for.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Follows the shell's convention: exit code 3 gives 3, death by SIGKILL (9) gives 137. Only for a
// child that has ended; WaitStopped() filters out stops before it calls this.
int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) {
    return WEXITSTATUS(waitStatus);
  }
  return 128 + WTERMSIG(waitStatus);
}

// Xlib's default handler ends the process on any protocol error; a window that is being
// resized or is half off screen makes XGetImage fail, which the callers retry.
int lastXError = 0;
// Xlib ignores the returned value; what matters is returning at all, so that the failed call comes
// back to its caller with a failure result.
int recordXError(Display*, XErrorEvent* event) {
  lastXError = event->error_code;
  return 0;
}

}  // namespace

// ---- Process

namespace {

// In the child, before exec: only async-signal-safe calls.
void redirect(int fd, const char* path) {
  // Without a path the child keeps the descriptor it inherited.
  if (path == nullptr) {
    return;
  }
  const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file >= 0) {
    // The copy made by dup2 stays open across exec, so the program writes to the file through its
    // usual descriptor.
    dup2(file, fd);
    close(file);
  }
}

}  // namespace

// Returns once the program itself is running, and throws with the system's reason when it could
// not be started. Linux ties the death signal to the thread that forked, so that thread has to
// live as long as the child should.
Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                 const std::string& stdoutPath, const std::string& stderrPath) {
  // Everything that allocates is done before the fork: in the child, another thread's lock on the
  // allocator could be held forever.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = mergedEnvironment(extraEnv);
  std::vector<char*> argp = cStrings(args);
  std::vector<char*> envp = cStrings(env);
  const char* out = stdoutPath.empty() ? nullptr : stdoutPath.c_str();
  const char* err = stderrPath.empty() ? nullptr : stderrPath.c_str();
  int ready[2];
  // Close-on-exec makes this pipe report both outcomes: a successful exec closes the write end and
  // the parent reads end of file, a failed one leaves the child to write its errno.
  if (pipe2(ready, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Dies with the test, even when the test itself is killed (a timeout, a crash): no
    // server or program is left behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no signal would ever come. The child then has a
    // new parent, which this comparison notices.
    if (getppid() != parent) {
      _exit(127);
    }
    redirect(1, out);
    redirect(2, err);
    execvpe(argp[0], argp.data(), envp.data());
    const int failure = errno;
    (void)!write(ready[1], &failure, sizeof failure);
    _exit(127);
  }
  // The parent's own copy has to go first, or the read below would never see end of file after a
  // successful exec.
  close(ready[1]);
  int failure = 0;
  // Blocks until exec has succeeded or failed. Only a full int counts as a failure report.
  const bool execFailed = pid > 0 && read(ready[0], &failure, sizeof failure) == sizeof failure;
  close(ready[0]);
  if (pid < 0 || execFailed) {
    if (pid > 0) {
      // Reaps the child that could not exec, so that it does not remain as a zombie.
      waitpid(pid, nullptr, 0);
    }
    throw std::runtime_error("cannot start " + argv[0] + ": " +
                             std::strerror(pid < 0 ? errno : failure));
  }
  pid_ = pid;
}

// Running() has already reaped a child that ended by itself; a live one is killed and given up to
// five seconds to be reaped.
Process::~Process() {
  if (Running()) {
    Signal(SIGKILL);
    Wait(milliseconds(5000));
  }
}

// Reaps the child if it has just ended, so a false result also means that the status is stored.
bool Process::Running() { return !Wait(milliseconds(0)).has_value(); }

// Gives nothing when the child is still running at the deadline. The deadline is checked after
// waitpid, so a zero timeout still looks once.
std::optional<int> Process::Wait(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!status_) {
    int waitStatus = 0;
    const pid_t done = waitpid(pid_, &waitStatus, WNOHANG);
    if (done == pid_) {
      // Stored for good: a child can be reaped only once, and later calls answer from here.
      status_ = statusOf(waitStatus);
      break;
    }
    if (Clock::now() >= deadline) {
      break;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  return status_;
}

// After reaping, the system may give the pid to another process, so nothing is sent any more.
void Process::Signal(int signal) {
  if (!status_) {
    kill(pid_, signal);
  }
}

// True once the child is stopped, false when it ends or the time runs out. A stop is reported by
// waitpid only once, so a second call waits for a new one.
bool Process::WaitStopped(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!status_) {
    int waitStatus = 0;
    const pid_t done = waitpid(pid_, &waitStatus, WNOHANG | WUNTRACED);
    if (done == pid_ && WIFSTOPPED(waitStatus)) {
      return true;
    }
    if (done == pid_) {
      // This waitpid has consumed the child's end, so the status must be kept for Wait() and
      // Running().
      status_ = statusOf(waitStatus);
      break;
    }
    if (Clock::now() >= deadline) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// ---- XServer

XServer::XServer(Glx glx, int widthPx, int heightPx)
    : XServer(XServerOptions{.GlxExtension = glx,
                             .WidthPx = widthPx,
                             .HeightPx = heightPx,
                             .ExtraArgs = {},
                             .Wrapper = {}}) {}

namespace {

// Xvfb on display `number`: the display once it is ready, or nothing when it could not start
// there.
std::optional<std::string> startXvfb(const XServerOptions& options, int number,
                                     std::unique_ptr<Process>& process) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Only the write end goes to the server.
  fcntl(fds[1], F_SETFD, 0);
  // Width, height and depth in Xvfb's form, such as "1280x800x24".
  const std::string screen = std::to_string(options.WidthPx) + "x" +
                             std::to_string(options.HeightPx) + "x" + std::to_string(options.Depth);
  // With -displayfd the server writes its display number and a newline to the descriptor once it
  // accepts clients.
  std::vector<std::string> argv{"Xvfb", ":" + std::to_string(number), "-displayfd",
                                std::to_string(fds[1]), "-screen", "0", screen};
  const char* glx = options.GlxExtension == Glx::On ? "+extension" : "-extension";
  argv.insert(argv.end(), {glx, "GLX", "-nolisten", "tcp", "-noreset"});
  argv.insert(argv.end(), options.ExtraArgs.begin(), options.ExtraArgs.end());
  // Placed in front of "Xvfb", so the wrapper is the program started and gets the server's command
  // line as its arguments.
  argv.insert(argv.begin(), options.Wrapper.begin(), options.Wrapper.end());
  process = std::make_unique<Process>(argv, std::vector<std::string>{}, "/dev/null", "/dev/null");
  // With this copy closed, a server that ends early shows up as end of file rather than as a
  // ten-second wait.
  close(fds[1]);
  std::string written;
  const auto deadline = Clock::now() + milliseconds(10000);
  // The number may arrive in pieces, so only the newline completes it. Polling in steps of 100 ms
  // lets the deadline be noticed while nothing arrives.
  while (Clock::now() < deadline && written.find('\n') == std::string::npos) {
    pollfd readable{fds[0], POLLIN, 0};
    if (poll(&readable, 1, 100) > 0) {
      char buffer[16];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) {
        break;  // it ended: the number was taken meanwhile
      }
      written.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(fds[0]);
  if (written.find('\n') == std::string::npos) {
    // Also ends a server that is still running but was not ready in time.
    process.reset();
    return std::nullopt;
  }
  // "2041\n" becomes ":2041".
  written.resize(written.find('\n'));
  return ":" + written;
}

}  // namespace

// Each server takes a number at random from a range that servers picking the lowest free one
// never reach: a server killed by a test leaves its number, and a client of it resumed after
// the kill must not find the next server there. Within the range a number comes back only by
// chance, and not while its killed server's XServer lives (Kill() holds it).
XServer::XServer(const XServerOptions& options) {
  // Shared by all servers of this test process, which may be created on several threads; the
  // generator itself has no locking.
  static std::mutex numbersMu;
  static std::mt19937 numbers{std::random_device{}()};
  for (int attempt = 0; attempt < 20; ++attempt) {
    int number;
    {
      std::lock_guard lock(numbersMu);
      number = std::uniform_int_distribution<int>(200, 4000)(numbers);
    }
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    // Skips a number known to be taken without starting a server. One taken after this check makes
    // startXvfb() return nothing, and the loop draws again.
    if (access(lock.c_str(), F_OK) == 0) continue;
    if (std::optional<std::string> display = startXvfb(options, number, process_)) {
      display_ = *display;
      return;
    }
  }
  throw std::runtime_error("Xvfb did not start");
}

// The server is stopped before the held lock goes, since from then on the number can be used
// again. The lock is held only after a Kill().
XServer::~XServer() {
  process_.reset();
  if (!heldLock_.empty()) unlink(heldLock_.c_str());
}

// A server that outlives `signal` by five seconds gets SIGKILL. display_ keeps its value, so
// clients of the dead server can still be pointed at its number.
void XServer::Kill(int signal) {
  process_->Signal(signal);
  if (!process_->Wait(milliseconds(5000))) {
    process_->Signal(SIGKILL);
    process_->Wait(milliseconds(5000));
  }
  // A lock of a living process, as X servers write it: the next server skips the number.
  const std::string lock = "/tmp/.X" + display_.substr(1) + "-lock";
  unlink(lock.c_str());  // a server killed outright leaves its own behind
  // If another server took the number just now, O_EXCL fails, and heldLock_ stays empty so that
  // the destructor leaves that server's lock alone.
  const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
  if (fd >= 0) {
    char pid[16];
    const int length = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
    if (write(fd, pid, static_cast<std::size_t>(length)) == length) heldLock_ = lock;
    close(fd);
  }
}

// ---- XClient

XClient::XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (display_ == nullptr) {
    throw std::runtime_error("cannot open display " + display);
  }
  // The handler applies to the whole process, not only to this connection.
  XSetErrorHandler(recordXError);
}

XClient::~XClient() { XCloseDisplay(display_); }

// The property on the root window is where clients look up resources such as Xft.dpi. It is
// replaced as a whole, so earlier resources are lost.
void XClient::SetResources(const std::string& resources) {
  XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                  static_cast<int>(resources.size()));
  XSync(display_, False);
}

void XClient::SetWorkArea(int x, int y, int widthPx, int heightPx) {
  // Xlib takes format 32 data as an array of long, even where a long has 64 bits; an int array
  // would be misread. The count of 4 is in items, not bytes.
  const long area[4] = {x, y, widthPx, heightPx};
  XChangeProperty(display_, DefaultRootWindow(display_),
                  XInternAtom(display_, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(area), 4);
  XSync(display_, False);
}

namespace {

// Empty when the window has no children or is already gone. The list is copied, because Xlib's
// array has to be freed here.
std::vector<Window> childrenOf(Display* display, Window window) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
    return {};
  }
  std::vector<Window> list(children, children + count);
  if (children != nullptr) {
    XFree(children);
  }
  return list;
}

// A UTF8_STRING property as text; empty when it is not set.
std::string utf8Property(Display* display, Window window, const char* property) {
  // A property of another type reports zero items, which leaves the text empty. The length of 1024
  // is in four-byte units, so text is cut after 4096 bytes.
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* value = nullptr;
  std::string text;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1024, False,
                         XInternAtom(display, "UTF8_STRING", False), &type, &format, &items, &after,
                         &value) == Success &&
      value != nullptr) {
    text.assign(reinterpret_cast<const char*>(value), items);
    XFree(value);
  }
  return text;
}

}  // namespace

// Returns 0 when no viewable window has exactly this title by the deadline. At least one full
// search is made, even with a zero timeout.
unsigned long XClient::FindWindow(const std::string& title, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    Window found = 0;
    // The root's children, then theirs: a framed window is a child of its frame.
    std::vector<Window> level = childrenOf(display_, DefaultRootWindow(display_));
    for (int depth = 0; depth < 3 && found == 0; ++depth) {
      std::vector<Window> next;
      for (const Window window : level) {
        XWindowAttributes attributes;
        // A window can vanish between the listing and this call, which then fails and skips it.
        // Skipping an unmapped window loses nothing below it, as no descendant of it can be
        // viewable.
        if (!XGetWindowAttributes(display_, window, &attributes) ||
            attributes.map_state != IsViewable) {
          continue;
        }
        if (utf8Property(display_, window, "_NET_WM_NAME") == title) {
          found = window;
          break;
        }
        const std::vector<Window> children = childrenOf(display_, window);
        next.insert(next.end(), children.begin(), children.end());
      }
      // Goes one level down, breadth first, so a match nearer the root is found before a deeper
      // one.
      level = std::move(next);
    }
    if (found != 0 || Clock::now() >= deadline) {
      return found;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
}

unsigned long XClient::Root() const { return DefaultRootWindow(display_); }

// Takes two steps: the root's property names a window of the window manager's, and that window's
// title is the name. Empty if none shows up in time; both steps are repeated, as the manager may
// set them one after the other.
std::string XClient::WindowManagerName(milliseconds timeout) {
  const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    std::string name;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW,
                           &type, &format, &items, &after, &value) == Success &&
        value != nullptr) {
      // Format 32 comes back as longs, which is also how wide a Window is, so the first item can
      // be read directly.
      if (items == 1 && format == 32) {
        name = utf8Property(display_, *reinterpret_cast<Window*>(value), "_NET_WM_NAME");
      }
      XFree(value);
    }
    if (!name.empty() || Clock::now() >= deadline) {
      return name;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
}

// The property lists left, right, top and bottom, in that order. Extents keeps its defaults when
// the property is missing or does not hold four values.
XClient::Extents XClient::FrameExtents(unsigned long window) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* value = nullptr;
  Extents extents;
  if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_FRAME_EXTENTS", False), 0, 4,
                         False, XA_CARDINAL, &type, &format, &items, &after, &value) == Success &&
      value != nullptr) {
    // Format 32 comes back as longs.
    const long* sides = reinterpret_cast<const long*>(value);
    if (items == 4 && format == 32) {
      extents = {static_cast<int>(sides[0]), static_cast<int>(sides[1]), static_cast<int>(sides[2]),
                 static_cast<int>(sides[3])};
    }
    XFree(value);
  }
  return extents;
}

// The size as the server has it now, without the border or a window manager's frame.
XClient::Size XClient::WindowSize(unsigned long window) {
  XWindowAttributes attributes;
  XGetWindowAttributes(display_, window, &attributes);
  return {attributes.width, attributes.height};
}

XClient::Point XClient::ScreenOrigin(unsigned long window) {
  Point origin;
  ::Window child = 0;
  // Maps the window's own (0, 0) to root coordinates, which is right for a framed window too,
  // whose attributes give a position relative to its frame. `child` is only there because the call
  // demands it.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &origin.X, &origin.Y,
                        &child);
  return origin;
}

// On return the server has handled the request, but the window's owner may not have repainted yet;
// a capture straight after can show the old content.
void XClient::Resize(unsigned long window, int widthPx, int heightPx) {
  XResizeWindow(display_, window, static_cast<unsigned>(widthPx), static_cast<unsigned>(heightPx));
  XSync(display_, False);
}

void XClient::Destroy(unsigned long window) {
  XDestroyWindow(display_, window);
  XSync(display_, False);
}

// Until UngrabServer(), the server handles requests from this connection only, so other clients
// stall as soon as they wait for a reply.
void XClient::GrabServer() {
  XGrabServer(display_);
  XSync(display_, False);
}

void XClient::UngrabServer() {
  XUngrabServer(display_);
  // Without this the ungrab could stay in Xlib's output buffer and the other clients would remain
  // blocked.
  XSync(display_, False);
}

namespace {

// Moves the channel down to bit 0 and stretches it to 0..255. With mask 0xf800 the shift is 11 and
// the mask becomes 31: a value of 31 gives 255, and 16 gives 16 * 255 / 31 = 131. A zero mask
// gives 0.
int channel(unsigned long pixel, unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return mask == 0 ? 0 : static_cast<int>(((pixel >> shift) & mask) * 255 / mask);
}

}  // namespace

// The size and the pixels come from separate requests. If the window shrinks between them, the
// image comes back empty.
toolkit::image::Image XClient::Capture(unsigned long window) {
  const Size size = WindowSize(window);
  return Capture(window, 0, 0, size.Width, size.Height);
}

// x0 and y0 count from the window's own corner. An empty image stands for a bad size or a failed
// request, so callers can try again.
toolkit::image::Image XClient::Capture(unsigned long window, int x0, int y0, int widthPx,
                                       int heightPx) {
  if (widthPx <= 0 || heightPx <= 0) {
    return {};
  }
  XImage* shot = XGetImage(display_, window, x0, y0, static_cast<unsigned>(widthPx),
                           static_cast<unsigned>(heightPx), AllPlanes, ZPixmap);
  if (shot == nullptr) {
    return {};  // not viewable (yet), or partly off screen
  }
  toolkit::image::Image img = toolkit::image::Image::Blank(widthPx, heightPx);
  for (int y = 0; y < heightPx; ++y) {
    for (int x = 0; x < widthPx; ++x) {
      const unsigned long pixel = XGetPixel(shot, x, y);
      std::uint8_t* out = img.At(x, y);
      out[0] = static_cast<std::uint8_t>(channel(pixel, shot->red_mask));
      out[1] = static_cast<std::uint8_t>(channel(pixel, shot->green_mask));
      out[2] = static_cast<std::uint8_t>(channel(pixel, shot->blue_mask));
      // The pixel carries only the three masked colours, so opacity is filled in.
      out[3] = 255;
    }
  }
  XDestroyImage(shot);
  return img;
}

// Fetches a 1 by 1 image; when the server refuses it, the result is a default Rgb.
XClient::Rgb XClient::PixelAt(unsigned long window, int x, int y) {
  XImage* shot = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (shot == nullptr) {
    return {};
  }
  const unsigned long pixel = XGetPixel(shot, 0, 0);
  const Rgb rgb{channel(pixel, shot->red_mask), channel(pixel, shot->green_mask),
                channel(pixel, shot->blue_mask)};
  XDestroyImage(shot);
  return rgb;
}

XClient::Size XClient::MinSize(unsigned long window) {
  XSizeHints hints{};
  long supplied = 0;
  // A client may set size hints without a minimum; only the flag tells that the two fields mean
  // anything.
  if (XGetWMNormalHints(display_, window, &hints, &supplied) == 0 ||
      (hints.flags & PMinSize) == 0) {
    return {};
  }
  return {hints.min_width, hints.min_height};
}

XClient::Class XClient::WindowClass(unsigned long window) {
  XClassHint hint{};
  if (XGetClassHint(display_, window, &hint) == 0) {
    return {};
  }
  // Copied into strings first, because the two names are Xlib's memory and are freed just below.
  Class names{hint.res_name != nullptr ? hint.res_name : "",
              hint.res_class != nullptr ? hint.res_class : ""};
  XFree(hint.res_name);
  XFree(hint.res_class);
  return names;
}

std::vector<toolkit::image::Image> XClient::WindowIcons(unsigned long window) {
  // The property is a run of icons, each a width, a height and then its pixels row by row. A 16 by
  // 16 icon takes 2 + 256 = 258 items, so the next one starts at item 258.
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Up to 16 M cardinals: any icon a window could carry.
  if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_ICON", False), 0,
                         1L << 24, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success ||
      data == nullptr) {
    return {};
  }
  // Format 32 comes back as longs, whatever their width on the wire.
  const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
  std::vector<toolkit::image::Image> icons;
  for (unsigned long i = 0; format == 32 && i + 2 <= count;) {
    const unsigned long width = values[i], height = values[i + 1];
    // The limits on the sides come first: they keep the product from overflowing, and only then is
    // it compared with the items left. At a malformed entry the loop ends and keeps the icons read
    // so far.
    if (width == 0 || height == 0 || width > 4096 || height > 4096 ||
        width * height > count - i - 2) {
      break;
    }
    toolkit::image::Image img =
        toolkit::image::Image::Blank(static_cast<int>(width), static_cast<int>(height));
    for (unsigned long p = 0; p < width * height; ++p) {
      const unsigned long argb = values[i + 2 + p];
      std::uint8_t* out = img.At(static_cast<int>(p % width), static_cast<int>(p / width));
      // Each cast keeps the low eight bits, which turns ARGB into RGBA order: 0x80ff0000 becomes
      // 255, 0, 0, 128.
      out[0] = static_cast<std::uint8_t>(argb >> 16);
      out[1] = static_cast<std::uint8_t>(argb >> 8);
      out[2] = static_cast<std::uint8_t>(argb);
      out[3] = static_cast<std::uint8_t>(argb >> 24);
    }
    icons.push_back(std::move(img));
    i += 2 + width * height;
  }
  XFree(data);
  return icons;
}

// Asks as a window manager's close button does, so the program can run its own shutdown or ignore
// the request; Destroy() leaves it no choice.
void XClient::Close(unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With no event mask the event goes to the client that created the window.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
}

void XClient::AskToRedraw(unsigned long window) {
  // Zero width and height reach to the window's edges, and True makes the server send Expose
  // events, to which the owner answers by painting.
  XClearArea(display_, window, 0, 0, 0, 0, True);
  XSync(display_, False);
}

// From here on the server turns other clients' map and configure requests for top-level windows
// into events for this connection instead of carrying them out, except for override-redirect
// windows. Only one client can hold this role, so it fails when a window manager is running.
void XClient::ActAsWindowManager() {
  XSelectInput(display_, DefaultRootWindow(display_),
               SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(display_, False);
}

// Needs ActAsWindowManager() first: the request is a message sent to the root window and reaches
// only clients that selected its substructure events. Other events read on the way are dropped.
bool XClient::WaitForIconifyRequest(unsigned long window, milliseconds timeout) {
  const Atom changeState = XInternAtom(display_, "WM_CHANGE_STATE", False);
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    XSync(display_, False);  // every event the server has sent so far is queued here
    // XNextEvent blocks on an empty queue, which would defeat the timeout.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == ClientMessage && event.xclient.window == window &&
          event.xclient.message_type == changeState && event.xclient.data.l[0] == IconicState) {
        return true;
      }
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
}

// ---- /proc and files

ProcessUsage ReadUsage(pid_t pid) {
  ProcessUsage usage;
  const std::string base = "/proc/" + std::to_string(pid);
  const std::string stat = ReadFile(base + "/stat");
  // The command name stands in parentheses and may itself hold spaces or ")", so counting starts
  // after the last one. For "7 (a b) S 1" the rest is "S 1". Without a stat file to read, substr
  // throws.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int index = 3; fields >> field; ++index) {  // field 3 is the state
    // User and system time of the whole process, in clock ticks.
    if (index == 14 || index == 15) {
      usage.CpuTicks += std::stoll(field);
    }
  }
  std::istringstream status(ReadFile(base + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) {
      // stoll skips the blanks before the number and stops at the "kB" after it.
      usage.RssKb = std::stoll(line.substr(6));
    }
  }
  // The process's own status file counts only the main thread's switches, so they are added up
  // over the threads. One that ends meanwhile reads as an empty file and adds nothing.
  for (const auto& task : std::filesystem::directory_iterator(base + "/task")) {
    std::istringstream taskStatus(ReadFile(task.path().string() + "/status"));
    for (std::string line; std::getline(taskStatus, line);) {
      // Matching at the start of the line keeps "nonvoluntary_ctxt_switches:" out; the prefix is
      // 24 characters long.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        usage.VoluntarySwitches += std::stoll(line.substr(24));
      }
    }
  }
  return usage;
}

namespace {
constexpr uid_t kNobody = 65534;
}  // namespace

// Run as root, the command is started through setpriv, which changes the ids and then becomes the
// command, so its pid stays the one Process knows. Clearing the groups matters because root's
// supplementary groups would otherwise remain.
std::vector<std::string> Unprivileged(std::vector<std::string> argv) {
  if (geteuid() != 0) return argv;
  std::vector<std::string> dropped{"setpriv", "--reuid=" + std::to_string(kNobody),
                                   "--regid=" + std::to_string(kNobody), "--clear-groups"};
  dropped.insert(dropped.end(), argv.begin(), argv.end());
  return dropped;
}

// Does nothing unless the tests run as root. Changes the path itself only, not what a directory
// contains.
void HandToUnprivileged(const std::string& path) {
  if (geteuid() == 0 && chown(path.c_str(), kNobody, kNobody) != 0) {
    throw std::runtime_error("cannot hand " + path + " over");
  }
}

// For four-byte pixels with green at byte 1; redAt and blueAt are offsets within the pixel, so
// blue-first data takes 2 and 0. Alpha is ignored.
toolkit::image::Image OpaquePicture(const std::string& bytes, int widthPx, int heightPx,
                                    long strideBytes, int redAt, int blueAt) {
  toolkit::image::Image img = toolkit::image::Image::Blank(widthPx, heightPx);
  for (int y = 0; y < img.Height; ++y) {
    for (int x = 0; x < img.Width; ++x) {
      // Rows may be padded, so they are stepped by the stride: with 256 bytes a row, pixel (3, 2)
      // starts at 512 + 12 = 524.
      const char* from = bytes.data() + y * strideBytes + x * 4L;
      std::uint8_t* to = img.At(x, y);
      to[0] = static_cast<std::uint8_t>(from[redAt]);
      to[1] = static_cast<std::uint8_t>(from[1]);
      to[2] = static_cast<std::uint8_t>(from[blueAt]);
      to[3] = 255;
    }
  }
  return img;
}

// Reads to the end of the stream without asking for a size, which /proc files report as 0. A file
// that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vell-e2e-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so `pattern` holds the real path afterwards. Only
  // the owner may enter the directory; a child started through Unprivileged() needs
  // HandToUnprivileged() first.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  dir_ = pattern;
}

TempDir::~TempDir() {
  // Taking an error code keeps remove_all from throwing filesystem errors out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace vell::e2e
