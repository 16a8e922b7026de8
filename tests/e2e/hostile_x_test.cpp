// The X11 backend on X servers and machines that make it hard: screens of other depths, servers
// without the extensions it prefers or out of reach of its shared memory, tiny screens, a screen
// shrunk under it, a work area beyond the screen, no home, a session bus that never answers, the
// window destroyed with a frame on its way, a server that refuses it, no display at all. On
// each, either the window is shown with its bars or vell ends with status 1 and one log line,
// and it leaves no process behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/vell_fixture.hpp"
#include "tests/e2e/x_extension_filter.hpp"

namespace vell::e2e {
namespace {

bool waitForPixel(XClient& client, unsigned long window, int x, int y, Rgb want) {
  const auto deadline = Clock::now() + milliseconds(15000);
  while (Clock::now() < deadline) {
    const XClient::Rgb got = client.PixelAt(window, x, y);
    if (Rgb{got.R, got.G, got.B} == want) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

// The window's top-left and bottom-right corners on the screen, and the screen's size.
std::string placement(XClient& client, unsigned long window) {
  const XClient::Point origin = client.ScreenOrigin(window);
  const XClient::Size size = client.WindowSize(window);
  const XClient::Size screen = client.WindowSize(client.Root());
  return "window " + std::to_string(size.Width) + "x" + std::to_string(size.Height) + " at (" +
         std::to_string(origin.X) + "," + std::to_string(origin.Y) + ") on a screen of " +
         std::to_string(screen.Width) + "x" + std::to_string(screen.Height);
}

bool insideTheScreen(XClient& client, unsigned long window) {
  const XClient::Point origin = client.ScreenOrigin(window);
  const XClient::Size size = client.WindowSize(window);
  const XClient::Size screen = client.WindowSize(client.Root());
  return origin.X >= 0 && origin.Y >= 0 && origin.X + size.Width <= screen.Width &&
         origin.Y + size.Height <= screen.Height;
}

// Both bars painted: the margin white, the status bar's and the bottom bar's corners grey.
void expectBarsShown(XClient& client, unsigned long window) {
  const XClient::Size size = client.WindowSize(window);
  EXPECT_TRUE(waitForPixel(client, window, 10, size.Height - 34, barGrey)) << "bottom bar";
  EXPECT_TRUE(waitForPixel(client, window, 10, 10, barGrey)) << "status bar";
  EXPECT_TRUE(waitForPixel(client, window, 5, 5, white)) << "margin";
}

// A session bus daemon that accepts connections and then never answers: stopped.
class StoppedSessionBus {
 public:
  explicit StoppedSessionBus(const TempDir& dir) : socket_(dir.Path("bus")) {
    daemon_ =
        std::make_unique<Process>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                                           "--address=unix:path=" + socket_},
                                  std::vector<std::string>{}, "/dev/null", "/dev/null");
    const auto deadline = Clock::now() + milliseconds(10000);
    while (!std::filesystem::exists(socket_) && Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    if (!std::filesystem::exists(socket_)) throw std::runtime_error("dbus-daemon did not start");
    daemon_->Signal(SIGSTOP);
    if (!daemon_->WaitStopped(milliseconds(5000))) throw std::runtime_error("not stopped");
  }
  std::string AddressEnv() const { return "DBUS_SESSION_BUS_ADDRESS=unix:path=" + socket_; }

 private:
  std::string socket_;
  std::unique_ptr<Process> daemon_;
};

enum class Outcome { Shown, OneLogLine };
enum class Closing { WmDeleteWindow, CtrlQ };
enum class SessionBus { Inherited, Stopped };

struct HostileServer {
  const char* Name;
  XServerOptions Server;
  // Extensions the server has and cannot be started without, hidden from vell.
  std::vector<std::string> Hidden;
  std::vector<std::string> Env;
  Outcome Want;
  Closing CloseBy = Closing::WmDeleteWindow;
  SessionBus Bus = SessionBus::Inherited;
  const char* Says = "";  // for Outcome::OneLogLine: why, in the line's words
};

void PrintTo(const HostileServer& row, std::ostream* out) { *out << row.Name; }

XServerOptions screen(int widthPx, int heightPx, int depth = 24) {
  return {.WidthPx = widthPx, .HeightPx = heightPx, .Depth = depth, .ExtraArgs = {}, .Wrapper = {}};
}
// A server that cannot attach the program's shared memory, as in a container of its own.
XServerOptions inAnotherIpcNamespace() {
  XServerOptions options;
  options.Wrapper = {"unshare", "--ipc"};
  if (geteuid() != 0)
    options.Wrapper.insert(options.Wrapper.begin() + 1, {"--user", "--map-root-user"});
  return options;
}
XServerOptions withArgs(std::vector<std::string> args) {
  XServerOptions options;
  options.ExtraArgs = std::move(args);
  return options;
}
XServerOptions without(std::vector<std::string> extensions) {
  XServerOptions options;
  for (const std::string& name : extensions) {
    options.ExtraArgs.insert(options.ExtraArgs.end(), {"-extension", name});
  }
  return options;
}

class OnAHostileServer : public ::testing::TestWithParam<HostileServer> {};

TEST_P(OnAHostileServer, ShowsTheBarsOrEndsWithOneLogLine) {
  const HostileServer& row = GetParam();
  XServer server(row.Server);
  std::unique_ptr<ExtensionFilter> filter;
  if (!row.Hidden.empty()) filter = std::make_unique<ExtensionFilter>(server.Display(), row.Hidden);
  TempDir dir;
  const std::string display = filter ? filter->Display() : server.Display();
  std::vector<std::string> env = row.Env;
  env.push_back("DISPLAY=" + display);
  std::unique_ptr<StoppedSessionBus> bus;
  if (row.Bus == SessionBus::Stopped) {
    bus = std::make_unique<StoppedSessionBus>(dir);
    env.push_back(bus->AddressEnv());
  }
  Process vell({vellPath()}, env, dir.Path("stdout"), dir.Path("stderr"));

  if (row.Want == Outcome::OneLogLine) {
    EXPECT_EQ(vell.Wait(milliseconds(15000)), 1) << "(none: still running)";
    const std::string err = ReadFile(dir.Path("stderr"));
    EXPECT_TRUE(IsOneLogLine(err)) << err;
    EXPECT_NE(err.find("X server \"" + display + "\""), std::string::npos) << err;
    EXPECT_NE(err.find(row.Says), std::string::npos) << err;
    return;
  }

  XClient client(server.Display());
  const unsigned long window = client.FindWindow("Vell", milliseconds(15000));
  ASSERT_NE(window, 0u) << ReadFile(dir.Path("stderr"));
  // As large as asked, but never larger than the screen, and wholly on it.
  const XClient::Size size = client.WindowSize(window);
  EXPECT_EQ(size.Width, std::min(390, row.Server.WidthPx)) << placement(client, window);
  EXPECT_EQ(size.Height, std::min(844, row.Server.HeightPx)) << placement(client, window);
  EXPECT_TRUE(insideTheScreen(client, window)) << placement(client, window);
  expectBarsShown(client, window);
  EXPECT_EQ(ReadFile(dir.Path("stderr")), "");

  // It closes as usual, too: nothing it started on this server holds it up.
  if (row.CloseBy == Closing::CtrlQ) {
    const std::string keys = "DISPLAY=" + server.Display() + " xdotool windowfocus --sync " +
                             std::to_string(window) + " key ctrl+q";
    ASSERT_EQ(std::system(keys.c_str()), 0) << keys;
  } else {
    client.Close(window);
  }
  EXPECT_EQ(vell.Wait(milliseconds(10000)), 0) << "(none: still running)";
  EXPECT_EQ(ReadFile(dir.Path("stderr")), "");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, OnAHostileServer,
    ::testing::Values(
        // No 24-bit default visual: the server's own 32-bit TrueColor visual, with a colormap
        // of the window's own.
        HostileServer{"Depth30", screen(2000, 2000, 30), {}, {}, Outcome::Shown},
        // Depth 24, but the default visual DirectColor: a TrueColor one of the same depth,
        // again with its own colormap.
        HostileServer{"DirectColorDefault", withArgs({"-cc", "5"}), {}, {}, Outcome::Shown},
        HostileServer{"Depth16", screen(2000, 2000, 16), {}, {}, Outcome::Shown},
        // PseudoColor and 8-bit visuals only: nothing the painter can fill.
        HostileServer{"Depth8",
                      screen(2000, 2000, 8),
                      {},
                      {},
                      Outcome::OneLogLine,
                      Closing::WmDeleteWindow,
                      SessionBus::Inherited,
                      "no usable visual"},
        HostileServer{"NoRandr", without({"RANDR"}), {}, {}, Outcome::Shown},
        HostileServer{"NoMitShm", without({"MIT-SHM"}), {}, {}, Outcome::Shown},
        // PutImage requests of at most 256 KiB: the frame goes in bands.
        HostileServer{
            "NoMitShmNorBigRequests", without({"MIT-SHM"}), {"BIG-REQUESTS"}, {}, Outcome::Shown},
        // MIT-SHM there, but the segment cannot be attached: PutImage instead.
        HostileServer{"ShmSegmentOutOfReach", inAnotherIpcNamespace(), {}, {}, Outcome::Shown},
        // The core protocol's keymap: Ctrl+Q still quits.
        HostileServer{"NoXkb", {}, {"XKEYBOARD"}, {}, Outcome::Shown, Closing::CtrlQ},
        HostileServer{"NoSync", {}, {"SYNC"}, {}, Outcome::Shown},
        HostileServer{"Screen320x240", screen(320, 240), {}, {}, Outcome::Shown},
        HostileServer{"Screen100x100", screen(100, 100), {}, {}, Outcome::Shown},
        HostileServer{"NoHome", {}, {}, {"HOME=/nonexistent"}, Outcome::Shown},
        // The window makes no D-Bus connection; the accessibility bridge may try the bus, off
        // the window's way.
        HostileServer{"SessionBusStopped",
                      {},
                      {},
                      {},
                      Outcome::Shown,
                      Closing::WmDeleteWindow,
                      SessionBus::Stopped}),
    [](const auto& info) { return std::string(info.param.Name); });

// A work area a window manager left beyond the screen (set for a larger screen, not yet
// updated): where windows may go is never outside the screen itself.
struct WorkArea {
  const char* Name;
  int X, Y, WidthPx, HeightPx;
};

void PrintTo(const WorkArea& area, std::ostream* out) { *out << area.Name; }

class WithAWorkAreaBeyondTheScreen : public ::testing::TestWithParam<WorkArea> {};

TEST_P(WithAWorkAreaBeyondTheScreen, TheWindowOpensOnTheScreen) {
  const WorkArea& area = GetParam();
  XServer server(Glx::On, 1280, 720);
  TempDir dir;
  XClient client(server.Display());
  client.SetWorkArea(area.X, area.Y, area.WidthPx, area.HeightPx);
  Process vell({vellPath()}, {server.DisplayEnv()}, dir.Path("stdout"), dir.Path("stderr"));
  const unsigned long window = client.FindWindow("Vell", milliseconds(15000));
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(insideTheScreen(client, window)) << placement(client, window);
  EXPECT_EQ(client.WindowSize(window).Height, 720) << placement(client, window);
  expectBarsShown(client, window);
  EXPECT_EQ(ReadFile(dir.Path("stderr")), "");
}

INSTANTIATE_TEST_SUITE_P(Areas, WithAWorkAreaBeyondTheScreen,
                         ::testing::Values(WorkArea{"LargerThanTheScreen", 0, 0, 4000, 4000},
                                           WorkArea{"WhollyOutside", 3000, 3000, 400, 900}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The screen made smaller by RandR while the window is on it: the window is moved and fitted
// into what is left, and draws its bars at the new size; also where a window manager's work
// area still describes the screen as it was.
class OnAShrinkingScreen : public ::testing::TestWithParam<bool> {};

TEST_P(OnAShrinkingScreen, TheWindowEndsUpInsideTheNewScreen) {
  const bool staleWorkArea = GetParam();
  XServer server;  // 2000 × 2000: the window starts in the middle, wholly outside 640 × 480
  TempDir dir;
  XClient client(server.Display());
  if (staleWorkArea) client.SetWorkArea(0, 0, 2000, 2000);
  Process vell({vellPath()}, {server.DisplayEnv()}, dir.Path("stdout"), dir.Path("stderr"));
  const unsigned long window = client.FindWindow("Vell", milliseconds(15000));
  ASSERT_NE(window, 0u);
  expectBarsShown(client, window);
  // xrandr resizes the screen, then fails to fit Xvfb's one fixed mode into it: its status
  // says nothing; the screen's size does.
  const std::string shrink =
      server.DisplayEnv() + " xrandr --fb 640x480 >/dev/null 2>&1; exit 0";
  ASSERT_EQ(std::system(shrink.c_str()), 0) << shrink;
  ASSERT_EQ(client.WindowSize(client.Root()).Width, 640);
  ASSERT_EQ(client.WindowSize(client.Root()).Height, 480);
  const auto deadline = Clock::now() + milliseconds(15000);
  while (!insideTheScreen(client, window) && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_TRUE(insideTheScreen(client, window)) << placement(client, window);
  EXPECT_EQ(client.WindowSize(window).Height, 480) << placement(client, window);
  expectBarsShown(client, window);
  EXPECT_TRUE(vell.Running());
  EXPECT_EQ(ReadFile(dir.Path("stderr")), "");
}

INSTANTIATE_TEST_SUITE_P(WorkArea, OnAShrinkingScreen, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "StaleWorkArea" : "NoWorkArea");
});

// vell with its phase marks on stderr ("vell-mark <ns> <phase>" lines).
std::string vellMarkedPath() {
  const char* path = std::getenv("VELL_MARKED_BIN");
  return path != nullptr ? path : VELL_MARKED_PROGRAM;
}

long countMarks(const std::string& text, const std::string& phase) {
  long count = 0;
  for (std::size_t at = text.find(" " + phase + "\n"); at != std::string::npos;
       at = text.find(" " + phase + "\n", at + 1)) {
    ++count;
  }
  return count;
}

std::string withoutMarks(const std::string& text) {
  std::istringstream lines(text);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("vell-mark ", 0) != 0) kept += line + "\n";
  }
  return kept;
}

// Whether the main thread of `pid` waits in a poll of one descriptor: xcb waiting for an event
// of its own, not the main loop's wait (the display and the wake-up, two).
bool waitsInXcb(pid_t pid) {
  std::istringstream call(ReadFile("/proc/" + std::to_string(pid) + "/syscall"));
  long number = -1;
  std::string fds, count;
  call >> number >> fds >> count;
#ifdef SYS_poll
  const bool polling = number == SYS_poll || number == SYS_ppoll;
#else
  const bool polling = number == SYS_ppoll;
#endif
  return polling && count == "0x1";
}

// The window destroyed while a frame in shared memory is on its way to it: the server will
// never read that frame, and says so with an error instead of a completion. vell is made to
// wait for that completion: with the server grabbed by the test, a frame it presents stays
// unread, and a new size to paint needs the segment that frame is in.
TEST(WithAFrameOnItsWay, TheWindowDestroyedEndsWithOneLogLine) {
  XServer server;
  TempDir dir;
  Process vell({vellMarkedPath()}, {server.DisplayEnv()}, dir.Path("stdout"), dir.Path("stderr"));
  XClient client(server.Display());
  const unsigned long window = client.FindWindow("Vell", milliseconds(15000));
  ASSERT_NE(window, 0u);
  expectBarsShown(client, window);
  auto framesUnread = [&] {
    const std::string marks = ReadFile(dir.Path("stderr"));
    return countMarks(marks, "frame presented") - countMarks(marks, "frame read");
  };
  // Whether `condition` held at some moment within the deadline (it may not hold any more).
  auto waitFor = [](auto condition) {
    for (const auto deadline = Clock::now() + milliseconds(10000); Clock::now() < deadline;) {
      if (condition()) return true;
      std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
  };
  // Its minimum size set first: that reads the usable area, a round trip the grab would hold.
  ASSERT_TRUE(waitFor([&] { return client.MinSize(window).Width > 0 && framesUnread() == 0; }));
  client.GrabServer();
  // Whichever frame comes next (this size's, or one already on its way to the first size)
  // stays unread; the second size then waits for it.
  client.Resize(window, 400, 800);
  ASSERT_TRUE(waitFor([&] { return framesUnread() > 0; }));
  client.Resize(window, 410, 810);
  ASSERT_TRUE(waitFor([&] { return waitsInXcb(vell.Pid()); }));
  ASSERT_GT(framesUnread(), 0);
  client.Destroy(window);
  client.UngrabServer();
  EXPECT_EQ(vell.Wait(milliseconds(10000)), 1) << "(none: still running)";
  const std::string err = withoutMarks(ReadFile(dir.Path("stderr")));
  EXPECT_TRUE(IsOneLogLine(err)) << err;
  EXPECT_NE(err.find("destroyed"), std::string::npos) << err;
}

enum class DisplayVariable { Value, NoServerThere, Refused, Unset };

// An authority file (as xauth writes them) holding one MIT-MAGIC-COOKIE-1 for any display.
void writeAuthority(const std::string& path) {
  auto field = [](const std::string& bytes) {
    return std::string{static_cast<char>(bytes.size() >> 8), static_cast<char>(bytes.size())} +
           bytes;
  };
  const std::string family{'\xff', '\xff'};  // FamilyWild
  std::ofstream(path, std::ios::binary) << family << field("") << field("")
                                        << field("MIT-MAGIC-COOKIE-1") << field("0123456789abcdef");
}

struct BadDisplay {
  const char* Name;
  DisplayVariable Kind;
  const char* Value = "";
};

void PrintTo(const BadDisplay& row, std::ostream* out) { *out << row.Name; }

class WithABadDisplay : public ::testing::TestWithParam<BadDisplay> {};

TEST_P(WithABadDisplay, EndsWithStatusOneAndOneLogLineNamingTheXServer) {
  const BadDisplay& row = GetParam();
  TempDir dir;  // XDG_RUNTIME_DIR with no compositor's socket in it
  std::vector<std::string> env{"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "VELL_BACKEND",
                               "XDG_RUNTIME_DIR=" + dir.Path("")};
  std::string named = "X server";
  std::unique_ptr<XServer> gone;  // a server that is no longer there, or refuses
  switch (row.Kind) {
    case DisplayVariable::Value:
      env.push_back(std::string("DISPLAY=") + row.Value);
      named += std::string(" \"") + row.Value + "\"";
      break;
    case DisplayVariable::NoServerThere:
      // A number that was a server's and is held unused until the test ends.
      gone = std::make_unique<XServer>();
      gone->Kill();
      env.push_back(gone->DisplayEnv());
      named += " \"" + gone->Display() + "\"";
      break;
    case DisplayVariable::Refused:
      // A server that takes only clients with its cookie; vell's authority file has none.
      writeAuthority(dir.Path("server-authority"));
      gone = std::make_unique<XServer>(
          XServerOptions{.ExtraArgs = {"-auth", dir.Path("server-authority")}, .Wrapper = {}});
      env.insert(env.end(), {gone->DisplayEnv(), "XAUTHORITY=" + dir.Path("none")});
      named += " \"" + gone->Display() + "\"";
      break;
    case DisplayVariable::Unset:
      env.push_back("DISPLAY");
      break;
  }
  Process vell({vellPath()}, env, dir.Path("stdout"), dir.Path("stderr"));
  EXPECT_EQ(vell.Wait(milliseconds(15000)), 1) << "(none: still running)";
  const std::string err = ReadFile(dir.Path("stderr"));
  EXPECT_TRUE(IsOneLogLine(err)) << err;
  EXPECT_NE(err.find(named), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Displays, WithABadDisplay,
    ::testing::Values(BadDisplay{"NotANumber", DisplayVariable::Value, ":x"},
                      BadDisplay{"HostAndNotANumber", DisplayVariable::Value, "foo:bar"},
                      BadDisplay{"NoServerThere", DisplayVariable::NoServerThere},
                      BadDisplay{"RefusedByTheServer", DisplayVariable::Refused},
                      BadDisplay{"UnsetWithoutWayland", DisplayVariable::Unset}),
    [](const auto& info) { return std::string(info.param.Name); });

// The processes whose parent is this one: with this process a subreaper, every process a child
// leaves behind when it ends comes here.
std::set<pid_t> childrenOfThisProcess() {
  std::set<pid_t> children;
  const std::string self = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile(entry.path().string() + "/stat");
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream fields(stat.substr(end + 2));
    std::string state, parent;
    fields >> state >> parent;
    if (parent == self && state != "Z") children.insert(std::stoi(name));
  }
  return children;
}

std::string commandLine(pid_t pid) {
  std::string line = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  std::replace(line.begin(), line.end(), '\0', ' ');
  return line;
}

// With no session bus to be found, nothing starts one: once vell has exited, no process it
// started is left (a bus launcher would leave its daemon, and its watch on the X server).
// Orphans of this process's descendants come to it while it lives.
class Subreaper {
 public:
  Subreaper() { ok_ = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
  ~Subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  bool Ok() const { return ok_; }

 private:
  bool ok_ = false;
};

TEST(WithoutASessionBus, NoProcessStartedByVellOutlivesIt) {
  const Subreaper subreaper;
  ASSERT_TRUE(subreaper.Ok());
  XServer server;
  TempDir dir;
  const std::set<pid_t> before = childrenOfThisProcess();
  {
    Process vell(
        {vellPath()},
        {server.DisplayEnv(), "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR=" + dir.Path("")},
        dir.Path("stdout"), dir.Path("stderr"));
    XClient client(server.Display());
    const unsigned long window = client.FindWindow("Vell", milliseconds(15000));
    ASSERT_NE(window, 0u);
    expectBarsShown(client, window);
    client.Close(window);
    EXPECT_EQ(vell.Wait(milliseconds(10000)), 0);
    EXPECT_EQ(ReadFile(dir.Path("stderr")), "");
  }
  std::string left;
  for (const pid_t pid : childrenOfThisProcess()) {
    if (before.count(pid) != 0) continue;
    left += std::to_string(pid) + " " + commandLine(pid) + "\n";
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  EXPECT_EQ(left, "");
}

}  // namespace
}  // namespace vell::e2e
