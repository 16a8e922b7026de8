// A desktop's settings daemon for the window tests: vell-xsettings-manager on a test's X server,
// publishing an Xft/DPI that the test changes while windows run.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "tests/e2e/x_session.hpp"

namespace vell::e2e {

// The vell-xsettings-manager of this build, or $VELL_XSETTINGS_MANAGER_BIN.
inline std::string xsettingsManagerPath() {
  const char* path = std::getenv("VELL_XSETTINGS_MANAGER_BIN");
  return path != nullptr ? path : XSETTINGS_MANAGER_PROGRAM;
}

// Owns screen 0's XSETTINGS selection on `server` from construction (once the manager says it
// is ready) to destruction (the manager told to end and reaped).
class XsettingsManager {
 public:
  XsettingsManager(const XServer& server, double dpi)
      : commandsPath_(dir_.Path("commands")), output_(dir_.Path("output")) {
    if (mkfifo(commandsPath_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // Read and write: opening never blocks, and the manager sees the end of its input only
    // when this end is closed.
    commands_.Fd = open(commandsPath_.c_str(), O_RDWR | O_CLOEXEC);
    if (commands_.Fd < 0) throw std::runtime_error("cannot open " + commandsPath_);
    process_ = std::make_unique<Process>(
        std::vector<std::string>{"sh", "-c", "exec \"$0\" \"$1\" < \"$2\"", xsettingsManagerPath(),
                                 Number(dpi), commandsPath_},
        std::vector<std::string>{server.DisplayEnv()}, output_, dir_.Path("stderr"));
    WaitForOutput("ready\n");
  }

  ~XsettingsManager() { Stop(); }

  XsettingsManager(const XsettingsManager&) = delete;
  XsettingsManager& operator=(const XsettingsManager&) = delete;

  // Publishes `dpi` in place of the last; returns once the X server has it.
  void SetDpi(double dpi) {
    const std::string number = Number(dpi);
    const std::string command = "dpi " + number + "\n";
    if (write(commands_.Fd, command.data(), command.size()) !=
        static_cast<ssize_t>(command.size())) {
      throw std::runtime_error("cannot write to the settings manager");
    }
    WaitForOutput("set " + number + "\n");
  }

  // Ends the manager's input; its exit status once it has ended (it was killed, 128 + 9, if it
  // did not within five seconds).
  int Stop() {
    commands_ = {};
    if (const std::optional<int> status = process_->Wait(milliseconds(5000))) return *status;
    process_->Signal(SIGKILL);
    return process_->Wait(milliseconds(5000)).value_or(128 + SIGKILL);
  }

  // What the manager wrote to stderr (its errors).
  std::string Errors() const { return ReadFile(dir_.Path("stderr")); }

 private:
  static std::string Number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
  }

  // Waits until the manager's output, past what was already seen, ends with `line`.
  void WaitForOutput(const std::string& line) {
    const auto deadline = Clock::now() + milliseconds(10000);
    for (;;) {
      const std::string output = ReadFile(output_);
      if (output.size() >= seen_ + line.size() &&
          output.compare(output.size() - line.size(), line.size(), line) == 0) {
        seen_ = output.size();
        return;
      }
      if (Clock::now() >= deadline || !process_->Running()) {
        throw std::runtime_error("the settings manager did not say \"" +
                                 line.substr(0, line.size() - 1) + "\": " + Errors());
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
  }

  struct OwnedFd {
    int Fd = -1;
    OwnedFd() = default;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(OwnedFd&& other) noexcept {
      std::swap(Fd, other.Fd);
      return *this;
    }
    ~OwnedFd() {
      if (Fd >= 0) close(Fd);
    }
  };

  TempDir dir_;
  std::string commandsPath_, output_;
  OwnedFd commands_;
  std::unique_ptr<Process> process_;
  std::size_t seen_ = 0;
};

}  // namespace vell::e2e
