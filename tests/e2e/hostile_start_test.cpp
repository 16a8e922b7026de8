// vell started on a hostile machine: too little address space (ulimit -v), too few processes
// for its user (ulimit -u), stdin, stdout and stderr closed, a display name carrying a line
// feed and an escape. Each start gives the window, or one log line and status 1 (or, where the
// libraries themselves do not fit in the address space, the dynamic loader's line and 127).
//
// RLIMIT_NPROC counts every process and thread of the real user, and root is exempt: the
// limited starts run as a user id of this test's own, which nothing else on the machine runs
// as, so other tests' processes do not count against it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/vell_fixture.hpp"
#include "tests/e2e/x_session.hpp"

namespace vell::e2e {
namespace {

enum class Outcome { Window, LogLine, LoaderLine, Terminate, Other };

const char* nameOf(Outcome o) {
  switch (o) {
    case Outcome::Window:
      return "the window";
    case Outcome::LogLine:
      return "one log line, status 1";
    case Outcome::LoaderLine:
      return "the dynamic loader's line, status 127";
    case Outcome::Terminate:
      return "std::terminate";
    case Outcome::Other:
      return "something else";
  }
  return "?";
}

struct Seen {
  Outcome outcome = Outcome::Other;
  std::string stderrText;
  std::optional<int> status;
};

class HostileStart : public ::testing::Test {
 protected:
  // Runs `shellPrefix; exec vell` under bash, with `display` as DISPLAY (the server's by default),
  // as the test's own user where `unprivileged`. Inspects the running process with `whileUp`.
  Seen Start(const std::string& shellPrefix, bool unprivileged,
             std::optional<std::string> display = std::nullopt,
             const std::function<void(pid_t)>& whileUp = {}) {
    std::vector<std::string> argv;
    if (unprivileged && geteuid() == 0) {
      const std::string id = std::to_string(kOwnUid);
      argv = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    }
    argv.insert(argv.end(), {"/bin/bash", "-c", shellPrefix + "; exec \"$0\"", vellPath()});
    const std::string err = dir_.Path("stderr" + std::to_string(++starts_));
    Process vell(argv, {"DISPLAY=" + display.value_or(server_.Display())}, "/dev/null", err);
    Seen seen;
    XClient client(server_.Display());
    // Tries to connect only while vell can still show a window.
    const auto deadline = Clock::now() + milliseconds(20000);
    while (Clock::now() < deadline && !seen.status) {
      const unsigned long window = display ? 0 : client.FindWindow("Vell", milliseconds(200));
      if (window != 0 && client.PixelAt(window, 1, 1).R == 255) {
        seen.outcome = Outcome::Window;
        if (whileUp) whileUp(vell.Pid());
        client.Close(window);
        seen.status = vell.Wait(milliseconds(10000));
        seen.stderrText = ReadFile(err);
        // Closed, it ends with status 0; a thread that failed after the first frame ends it
        // otherwise.
        if (seen.status == 0) return seen;
        break;
      }
      seen.status = vell.Wait(milliseconds(50));
    }
    seen.stderrText = ReadFile(err);
    if (!seen.status) return seen;
    seen.outcome = Outcome::Other;
    if (*seen.status == 1 && IsOneLogLine(seen.stderrText)) {
      seen.outcome = Outcome::LogLine;
    } else if (*seen.status == 127 &&
               seen.stderrText.find("error while loading shared libraries") != std::string::npos) {
      seen.outcome = Outcome::LoaderLine;
    } else if (*seen.status == 128 + SIGABRT &&
               seen.stderrText.find("terminate called") != std::string::npos) {
      seen.outcome = Outcome::Terminate;
    }
    return seen;
  }

  // A start that ends in std::terminate: recorded while other modules' threads can throw.
  void Judge(const std::string& row, const Seen& seen, std::vector<Outcome> expected) {
    const bool ok = std::find(expected.begin(), expected.end(), seen.outcome) != expected.end();
    std::cout << row << ": " << nameOf(seen.outcome) << " (status "
              << (seen.status ? std::to_string(*seen.status) : "none") << ")\n";
    if (seen.outcome == Outcome::LogLine) std::cout << "  " << seen.stderrText;
    if (ok) return;
    ADD_FAILURE() << row << ": " << nameOf(seen.outcome) << ", status "
                  << (seen.status ? std::to_string(*seen.status) : "none (still running)")
                  << "; stderr: " << seen.stderrText;
  }

  static constexpr uid_t kOwnUid = 61000 + 731;
  XServer server_;
  TempDir dir_;
  int starts_ = 0;
};

TEST_F(HostileStart, TooLittleAddressSpaceGivesTheWindowOrOneLine) {
  // Below 70 to 80 MB the libraries themselves do not fit: the dynamic loader says so before
  // vell runs. 200 MB is room enough for the window.
  const struct {
    int megabytes;
    std::vector<Outcome> expected;
  } rows[] = {
      {60, {Outcome::LoaderLine}},
      {80, {Outcome::LoaderLine, Outcome::LogLine, Outcome::Window}},
      {100, {Outcome::LogLine, Outcome::Window}},
      {120, {Outcome::LogLine, Outcome::Window}},
      {150, {Outcome::LogLine, Outcome::Window}},
      {200, {Outcome::Window}},
  };
  for (const auto& row : rows) {
    const std::string name = "ulimit -v " + std::to_string(row.megabytes) + " MB";
    SCOPED_TRACE(name);
    Judge(name, Start("ulimit -v " + std::to_string(row.megabytes * 1024), false), row.expected);
  }
}

TEST_F(HostileStart, TooFewProcessesGivesTheWindowOrOneLineNamingTheTask) {
  // How many threads run before each task depends on the build and the display's libraries,
  // so the limits are walked: each start gives the window or one line, and somewhere on the
  // way each of vell's own tasks is the one that cannot start.
  bool logicNamed = false, receiverNamed = false;
  for (int processes = 2; processes <= 10; ++processes) {
    const std::string name = "ulimit -u " + std::to_string(processes);
    SCOPED_TRACE(name);
    const Seen seen = Start("ulimit -u " + std::to_string(processes), true);
    const std::vector<Outcome> expected = processes >= 10
                                              ? std::vector{Outcome::Window}
                                              : std::vector{Outcome::LogLine, Outcome::Window};
    Judge(name, seen, expected);
    if (seen.outcome == Outcome::LogLine) {
      logicNamed =
          logicNamed || seen.stderrText.find("cannot start the logic task") != std::string::npos;
      receiverNamed = receiverNamed ||
                      seen.stderrText.find("cannot start the frame receiver") != std::string::npos;
    }
  }
  EXPECT_TRUE(logicNamed) << "no limit left the logic task without a thread";
  EXPECT_TRUE(receiverNamed) << "no limit left the frame receiver without a thread";
}

TEST_F(HostileStart, ClosedStdioIsDevNullAndTheWindowShows) {
  std::vector<std::string> stdio;
  const Seen seen = Start("exec 0<&- 1>&- 2>&-", false, std::nullopt, [&](pid_t pid) {
    for (int fd = 0; fd <= 2; ++fd) {
      std::error_code error;
      stdio.push_back(std::filesystem::read_symlink(
                          "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error)
                          .string());
    }
  });
  Judge("fds 0-2 closed", seen, {Outcome::Window});
  EXPECT_EQ(stdio, (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
  EXPECT_EQ(seen.status, 0);
}

TEST_F(HostileStart, ADisplayNameWithControlsIsOneInertLine) {
  const Seen seen =
      Start("true", false, std::string(":") + "7391\nforged line \x1b[31mred\x1b]0;title\x07");
  Judge("DISPLAY with a line feed and escapes", seen, {Outcome::LogLine});
  EXPECT_EQ(seen.stderrText.find('\x1b'), std::string::npos) << seen.stderrText;
  EXPECT_EQ(seen.stderrText.find('\x07'), std::string::npos) << seen.stderrText;
  EXPECT_NE(seen.stderrText.find("\\n"), std::string::npos) << seen.stderrText;
  EXPECT_NE(seen.stderrText.find("\\x1b[31m"), std::string::npos) << seen.stderrText;
}

}  // namespace
}  // namespace vell::e2e
