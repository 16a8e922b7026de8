// Vell on the accessibility bus, read by a libatspi client as a screen reader reads it. Runs
// under dbus-run-session: the session bus starts at-spi2-core's bus launcher and registry on
// the first request, as a desktop does. Also: no session bus, and a session bus without an
// accessibility bus, where Vell must stay silent.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/atspi_client.hpp"
#include "tests/e2e/vell_fixture.hpp"

namespace vell::e2e {
namespace {

const std::string kDemoName =
    "very_long_filename_that_does_not_fit_on_a_single_line_and_it_just_keeps_on_going_and_going_"
    "and_going_and_going_and_going.txt";

class AccessibleVell : public VellWindow {
 protected:
  // Vell, its window with both bars drawn, and its application on the bus.
  void StartAndFind() {
    StartVell();
    window_ = WaitForFirstFrame(*x_);
    ASSERT_NE(window_, 0u);
    WaitForPixel(*x_, window_, 10, 10, barGrey);
    WaitForPixel(*x_, window_, 10, 810, barGrey);
    app_ = atspi_.FindApplication("Vell", vell_->Pid(), milliseconds(15000));
    ASSERT_NE(app_, nullptr) << "no application Vell on the accessibility bus";
  }

  // Screen bounds as a box in the window's pixels.
  Box InWindow(const SeenNode& n) const {
    const XClient::Point o = x_->ScreenOrigin(window_);
    return {n.X - o.X, n.Y - o.Y, n.X - o.X + n.W, n.Y - o.Y + n.H};
  }

  // Dark (ink) pixels inside `area` that none of `boxes`, grown by `slackPx`, holds.
  static std::string InkOutside(const Image& img, Box area, const std::vector<Box>& boxes,
                                int slackPx) {
    int count = 0;
    std::string first;
    for (int y = area.MinY; y < area.MaxY; ++y) {
      for (int x = area.MinX; x < area.MaxX; ++x) {
        if (pixel(img, x, y).R >= 128) continue;
        bool held = false;
        for (const Box& b : boxes) {
          held =
              held ||
              Box{b.MinX - slackPx, b.MinY - slackPx, b.MaxX + slackPx, b.MaxY + slackPx}.Contains(
                  x, y);
        }
        if (!held && count++ == 0) first = std::to_string(x) + "," + std::to_string(y);
      }
    }
    return count == 0 ? "" : std::to_string(count) + " from " + first;
  }

  static bool HasInk(const Image& img, Box box) {
    for (int y = box.MinY; y < box.MaxY; ++y) {
      for (int x = box.MinX; x < box.MaxX; ++x) {
        if (pixel(img, x, y).R < 128) return true;
      }
    }
    return false;
  }

  std::unique_ptr<XClient> x_ = std::make_unique<XClient>(server_.Display());
  AtspiClient atspi_;
  unsigned long window_ = 0;
  AtspiAccessible* app_ = nullptr;
};

TEST_F(AccessibleVell, AScreenReaderReadsWhatIsDrawnAndHearsTheResize) {
  ASSERT_NO_FATAL_FAILURE(StartAndFind());
  const SeenNode app = atspi_.Walk(app_);
  std::cout << "The tree as a libatspi client walks it:\n" << Print(app);

  EXPECT_EQ(app.Role, "application");
  ASSERT_EQ(app.Children.size(), 1u);
  const SeenNode& frame = app.Children[0];
  EXPECT_EQ(frame.Role, "frame");
  EXPECT_EQ(frame.Name, "Vell");
  const XClient::Point origin = x_->ScreenOrigin(window_);
  EXPECT_EQ((std::vector<int>{frame.X, frame.Y, frame.W, frame.H}),
            (std::vector<int>{origin.X, origin.Y, 390, 844}));
  ASSERT_EQ(frame.Children.size(), 2u);

  const SeenNode& status = frame.Children[0];
  EXPECT_EQ(status.Role, "status bar");
  ASSERT_EQ(status.Children.size(), 6u);
  std::vector<std::string> roles, names;
  for (const SeenNode& part : status.Children) {
    roles.push_back(part.Role);
    names.push_back(part.Name);
  }
  EXPECT_EQ(roles, (std::vector<std::string>{"icon", "label", "icon", "icon", "icon", "icon"}));
  EXPECT_EQ(names, (std::vector<std::string>{"Cut", kDemoName, "Cut", "Next page", "Next page",
                                             "Search"}));
  EXPECT_EQ(status.Name, "File");
  const SeenNode& filename = status.Children[1];
  EXPECT_EQ(filename.Id, "statusbar:0/filename");
  EXPECT_TRUE(filename.HasText);
  EXPECT_EQ(filename.Text, kDemoName) << "the whole name, not the shortened one";
  EXPECT_EQ(filename.ShownText, "very_long_filename_that_does_not_...");

  const SeenNode& bottom = frame.Children[1];
  EXPECT_EQ(bottom.Role, "status bar");
  EXPECT_EQ(bottom.Name, "Status");
  std::vector<std::string> texts;
  for (const SeenNode& label : bottom.Children) {
    EXPECT_EQ(label.Role, "label");
    EXPECT_EQ(label.Name, label.Text);
    texts.push_back(label.Text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Ln 47, Col 12", "1024 / 50000", "Wrap:On"}));

  // The boxes are where the pixels are: each bar's box is its grey, every text and icon has
  // ink in its box, and no ink in a bar falls outside its parts' boxes.
  const Image shot = StableCapture(*x_, window_);
  for (const SeenNode* bar : {&status, &bottom}) {
    const Box box = InWindow(*bar);
    EXPECT_EQ(pixel(shot, box.MinX, box.MinY), barGrey) << bar->Name;
    EXPECT_EQ(pixel(shot, box.MaxX - 1, box.MaxY - 1), barGrey);
    EXPECT_EQ(pixel(shot, box.MinX - 1, box.MinY - 1), white);
    EXPECT_EQ(pixel(shot, box.MaxX, box.MaxY), white);
    std::vector<Box> parts;
    for (const SeenNode& part : bar->Children) {
      parts.push_back(InWindow(part));
      EXPECT_TRUE(HasInk(shot, parts.back())) << part.Name;
    }
    EXPECT_EQ(InkOutside(shot, box, parts, 1), "");
  }

  // A resize: the bars are laid out again and the bottom bar's box follows, announced.
  atspi_.Listen("object:bounds-changed");
  x_->Resize(window_, 500, 700);
  int bx = 0, by = 0, bw = 0, bh = 0;
  const bool followed = atspi_.WaitFor(
      [&] {
        return atspi_.Bounds(app_, {0, 1}, bx, by, bw, bh) &&
               std::vector<int>{bx, by, bw, bh} ==
                   std::vector<int>{origin.X + 10, origin.Y + 700 - 34, 480, 24};
      },
      milliseconds(15000));
  EXPECT_TRUE(followed) << "bottom bar at " << bx << "," << by << " " << bw << "x" << bh;
  EXPECT_TRUE(atspi_.WaitFor(
      [&] {
        for (const std::string& e : atspi_.Heard) {
          if (e == "bottombar:0 object:bounds-changed") return true;
        }
        return false;
      },
      milliseconds(15000)));
  const SeenNode resized = atspi_.Walk(app_);
  EXPECT_EQ((std::vector<int>{resized.Children[0].W, resized.Children[0].H}),
            (std::vector<int>{500, 700}));
  const Image resizedShot = StableCapture(*x_, window_);
  const Box bottomBox = InWindow(resized.Children[0].Children.at(1));
  EXPECT_EQ(pixel(resizedShot, bottomBox.MinX, bottomBox.MinY), barGrey);
  EXPECT_EQ(pixel(resizedShot, bottomBox.MaxX - 1, bottomBox.MaxY - 1), barGrey);

  // Nobody asking: the bus costs the idle window nothing.
  (void)StableCapture(*x_, window_);
  const ProcessUsage before = ReadUsage(vell_->Pid());
  std::this_thread::sleep_for(milliseconds(3000));
  const ProcessUsage after = ReadUsage(vell_->Pid());
  EXPECT_EQ(after.CpuTicks - before.CpuTicks, 0);
  EXPECT_EQ(after.VoluntarySwitches - before.VoluntarySwitches, 0);

  // Closed: the process ends at once, silently, and the application is gone from the bus.
  x_->Close(window_);
  EXPECT_EQ(vell_->Wait(milliseconds(10000)), 0);
  EXPECT_EQ(Stderr(), "");
  EXPECT_TRUE(
      atspi_.WaitFor([&] { return !atspi_.Lists("Vell", vell_->Pid()); }, milliseconds(15000)));
}

TEST_F(AccessibleVell, CtrlQWithTheBridgeUpQuitsSilently) {
  ASSERT_NO_FATAL_FAILURE(StartAndFind());
  const std::string command = server_.DisplayEnv() + " xdotool windowfocus --sync " +
                              std::to_string(window_) + " key ctrl+q";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(vell_->Wait(milliseconds(10000)), 0);
  EXPECT_EQ(Stderr(), "");
}

TEST_F(AccessibleVell, LosingTheDisplayWithTheBridgeUpEndsWithOneLogLine) {
  ASSERT_NO_FATAL_FAILURE(StartAndFind());
  x_.reset();  // our connection must be gone before the server, as in the window tests
  server_.Kill();
  EXPECT_EQ(vell_->Wait(milliseconds(10000)), 1);
  EXPECT_TRUE(IsOneLogLine(Stderr())) << Stderr();
}

std::string describeStatus(const std::optional<int>& status) {
  return status ? std::to_string(*status) : "still running";
}

// Without a bus to talk to, the bridge gives up: nothing printed, a normal close.
class SilentVell : public VellWindow {
 protected:
  // `linger`: how long the window stays up before it is closed, for what starts after it.
  // `mayNotFit`: the process may end with the one line of a limit it does not fit in before
  // its bars show, and so before accessibility starts and could cost it anything.
  void RunAndClose(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   milliseconds linger = milliseconds(0), bool mayNotFit = false) {
    std::vector<std::string> fullEnv = env;
    fullEnv.push_back(server_.DisplayEnv());
    vell_ = std::make_unique<Process>(argv, fullEnv, dir_.Path("stdout"), dir_.Path("stderr"));
    XClient client(server_.Display());
    // Until the bars show or vell ends.
    unsigned long window = 0;
    bool barsShown = false;
    for (const auto deadline = Clock::now() + milliseconds(15000);
         !barsShown && vell_->Running() && Clock::now() < deadline;) {
      if (window == 0) window = client.FindWindow("Vell", milliseconds(50));
      const XClient::Rgb bar = window != 0 ? client.PixelAt(window, 10, 810) : XClient::Rgb{};
      barsShown = Rgb{bar.R, bar.G, bar.B} == barGrey;
      if (!barsShown) std::this_thread::sleep_for(milliseconds(10));
    }
    if (!barsShown && mayNotFit) {
      EXPECT_EQ(vell_->Wait(milliseconds(10000)), 1) << "(none: still running)";
      EXPECT_TRUE(IsOneLogLine(Stderr())) << Stderr();
      return;
    }
    ASSERT_TRUE(barsShown) << "vell's status: " << describeStatus(vell_->Wait(milliseconds(0)))
                           << ", its stderr: " << Stderr();
    std::this_thread::sleep_for(linger);
    client.Close(window);
    EXPECT_EQ(vell_->Wait(milliseconds(10000)), 0);
    EXPECT_EQ(Stderr(), "");
  }
};

TEST_F(SilentVell, NoSessionBus) {
  RunAndClose({"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "XDG_RUNTIME_DIR", vellPath()}, {});
}

TEST_F(SilentVell, SessionBusWithoutAnAccessibilityBus) {
  // A session bus of its own that can start nothing.
  const std::string config = dir_.Path("bus.conf");
  std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << dir_.Path("bus")
                        << "</listen><policy context=\"default\">"
                        << "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                        << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
  Process bus({"dbus-daemon", "--nofork", "--config-file=" + config}, {});
  const auto deadline = Clock::now() + milliseconds(10000);
  while (!std::filesystem::exists(dir_.Path("bus")) && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  RunAndClose({vellPath()}, {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_.Path("bus")});
}

// Accessibility never costs the window: where the process is short of file descriptors or
// address space, the window shows and closes as usual, silently, accessibility or not (or,
// with too little address space for vell itself, it ends at start with one line).
TEST_F(SilentVell, ShortOfDescriptorsOrAddressSpace) {
  // The accessibility bus up before Vell looks for it.
  AtspiClient atspi;
  for (const char* limit :
       {"-n 8", "-n 9", "-n 10", "-n 11", "-n 12", "-n 13", "-n 14", "-n 15", "-n 16", "-n 24",
        "-n 40", "-v 140000", "-v 150000", "-v 160000", "-v 400000", "-v 720000"}) {
    SCOPED_TRACE(limit);
    // Up long enough for the accessibility task to connect (or give up).
    // Near 150 MB vell itself may not fit, accessibility or not.
    const bool addressSpace = std::string(limit).rfind("-v", 0) == 0;
    RunAndClose({"sh", "-c", std::string("ulimit ") + limit + " && exec " + vellPath()}, {},
                milliseconds(1500), addressSpace);
    if (HasFatalFailure()) return;
  }
}

// A bus that never answers (its daemon stopped): the window shows, Ctrl+Q quits at once, and
// nothing is printed.
class StoppedBus : public VellWindow {
 protected:
  void RunWithCtrlQ(const std::vector<std::string>& env) {
    std::vector<std::string> fullEnv = env;
    fullEnv.push_back(server_.DisplayEnv());
    vell_ = std::make_unique<Process>(std::vector<std::string>{vellPath()}, fullEnv,
                                      dir_.Path("stdout"), dir_.Path("stderr"));
    XClient client(server_.Display());
    const unsigned long window = WaitForFirstFrame(client);
    ASSERT_NE(window, 0u);
    WaitForPixel(client, window, 10, 810, barGrey);
    // Time enough for the accessibility task to be stuck on the bus.
    std::this_thread::sleep_for(milliseconds(500));
    const std::string command = server_.DisplayEnv() + " xdotool windowfocus --sync " +
                                std::to_string(window) + " key ctrl+q";
    const auto pressed = Clock::now();
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(vell_->Wait(milliseconds(3000)), 0);
    std::cout << "Ctrl+Q to exit with the bus stopped: "
              << std::chrono::duration_cast<milliseconds>(Clock::now() - pressed).count()
              << " ms\n";
    EXPECT_EQ(Stderr(), "");
  }

  // A session bus of the test's own, that can start nothing.
  std::unique_ptr<Process> StartSessionBus() {
    const std::string config = dir_.Path("bus.conf");
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << dir_.Path("bus")
                          << "</listen><policy context=\"default\">"
                          << "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                          << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
    auto bus = std::make_unique<Process>(
        std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + config},
        std::vector<std::string>{});
    const auto deadline = Clock::now() + milliseconds(10000);
    while (!std::filesystem::exists(dir_.Path("bus")) && Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    return bus;
  }
};

TEST_F(StoppedBus, SessionBusStopped) {
  std::unique_ptr<Process> bus = StartSessionBus();
  bus->Signal(SIGSTOP);
  ASSERT_TRUE(bus->WaitStopped(milliseconds(5000)));
  RunWithCtrlQ({"DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_.Path("bus")});
  bus->Signal(SIGCONT);
}

// The accessibility bus's own daemon stopped once Vell is on it: its keys find no registry.
TEST_F(StoppedBus, AccessibilityBusStoppedWhileConnected) {
  AtspiClient atspi;
  StartVell();
  XClient client(server_.Display());
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);
  ASSERT_NE(atspi.FindApplication("Vell", vell_->Pid(), milliseconds(15000)), nullptr);
  // The accessibility bus: the daemon the bus launcher of this session (started by this
  // test's session bus, whose address it inherits) runs.
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(session, nullptr);
  const std::string sessionEnv = std::string("DBUS_SESSION_BUS_ADDRESS=") + session;
  pid_t a11yBus = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = ReadFile(entry.path() / "cmdline");
    const std::string environ = ReadFile(entry.path() / "environ");
    if (cmdline.find("dbus-daemon") != std::string::npos &&
        cmdline.find("accessibility.conf") != std::string::npos &&
        environ.find(sessionEnv + '\0') != std::string::npos) {
      a11yBus = std::stoi(name);
    }
  }
  ASSERT_NE(a11yBus, 0) << "no accessibility bus daemon of this session";
  kill(a11yBus, SIGSTOP);
  std::this_thread::sleep_for(milliseconds(300));
  const std::string command = server_.DisplayEnv() + " xdotool windowfocus --sync " +
                              std::to_string(window) + " key --delay 50 a b c ctrl+q";
  const auto pressed = Clock::now();
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(vell_->Wait(milliseconds(3000)), 0);
  std::cout << "keys and Ctrl+Q with the accessibility bus stopped: "
            << std::chrono::duration_cast<milliseconds>(Clock::now() - pressed).count() << " ms\n";
  kill(a11yBus, SIGCONT);
  EXPECT_EQ(Stderr(), "");
}

}  // namespace
}  // namespace vell::e2e
