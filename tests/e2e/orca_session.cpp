// The screen reader's session: processes in the order a desktop starts them, and Orca's
// utterances picked out of its debug log ("SPEECH OUTPUT: 'text'...").
#include "tests/e2e/orca_session.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vell::e2e {

namespace {

// Orca's settings: its defaults (the desktop layout, Insert as the Orca key), with mouse
// review on, and Ctrl+H (which would hide Vell) taken for Orca's "present time" command.
constexpr const char* kOrcaSettings = R"({
  "general": {"enableMouseReview": true, "activeProfile": ["Default", "default"],
              "startingProfile": ["Default", "default"]},
  "profiles": {"default": {"profile": ["Default", "default"], "enableMouseReview": true,
                           "pronunciations": {},
                           "keybindings": {"presentTimeHandler": [["h", "365", "4", "1"]]}}},
  "pronunciations": {}, "keybindings": {}
})";

bool WaitUntil(const auto& done, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return true;
}

}  // namespace

std::vector<std::string> OrcaLog::Spoken() const {
  std::vector<std::string> out;
  std::istringstream lines(ReadFile(path_));
  const std::string marker = "SPEECH OUTPUT: '";
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    // After the utterance's closing quote Orca logs its voice: "{...}", " voice=...", "None".
    std::string rest = line.substr(at + marker.size());
    std::size_t end = rest.size();
    for (std::size_t quote = rest.rfind('\''); quote != std::string::npos && quote > 0;
         quote = rest.rfind('\'', quote - 1)) {
      const std::string after = rest.substr(quote + 1);
      if (after.empty() || after == "None" || after.rfind(" {", 0) == 0 ||
          after.rfind("{", 0) == 0 || after.rfind(" voice=", 0) == 0) {
        end = quote;
        break;
      }
    }
    out.push_back(rest.substr(0, end));
  }
  return out;
}

int OrcaLog::Count(const std::string& text) const {
  std::istringstream lines(ReadFile(path_));
  int count = 0;
  for (std::string line; std::getline(lines, line);) count += line.find(text) != std::string::npos;
  return count;
}

OrcaSession::OrcaSession(const std::string& vellProgram) {
  for (const char* sub : {"home", "home/.config", "home/.local/share/orca", "home/.cache", "run"}) {
    std::filesystem::create_directories(dir_.Path(sub));
  }
  chmod(dir_.Path("run").c_str(), 0700);
  std::ofstream(dir_.Path("home/.local/share/orca/user-settings.conf")) << kOrcaSettings;
  log_ = std::make_unique<OrcaLog>(dir_.Path("orca.log"));
  // What the session bus starts (the accessibility bus and its registry, which follows the
  // pointer for mouse review) runs on this desktop too.
  std::string update = "dbus-update-activation-environment";
  for (const std::string& variable : Env()) update += " '" + variable + "'";
  if (std::system((update + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("dbus-update-activation-environment failed");
  }
  openbox_ = std::make_unique<Process>(std::vector<std::string>{"openbox"}, Env(),
                                       dir_.Path("openbox.out"), dir_.Path("openbox.err"));
  x_ = std::make_unique<XClient>(server_.Display());
  // openbox is up once it has set the desktop's properties.
  if (!WaitUntil([&] { return Xdotool("get_num_desktops > /dev/null 2>&1"); },
                 milliseconds(15000))) {
    return;
  }
  vell_ = std::make_unique<Process>(std::vector<std::string>{vellProgram}, Env(),
                                    dir_.Path("vell.stdout"), dir_.Path("vell.stderr"));
  window_ = FindWindow("Vell");
  if (window_ == 0) return;
  WaitUntil(
      [&] {
        const XClient::Rgb bottom = x_->PixelAt(window_, 10, 810);
        return bottom.R == 230 && bottom.G == 230 && bottom.B == 230;
      },
      milliseconds(15000));
}

OrcaSession::~OrcaSession() {
  // Orca first: it would report the others going away.
  if (orca_) orca_->Signal(SIGTERM);
  if (orca_) orca_->Wait(milliseconds(3000));
  // Kept beside the test for a look at what Orca did.
  std::ofstream("orca-last.log") << log_->Text();
}

std::vector<std::string> OrcaSession::Env() const {
  return {server_.DisplayEnv(),
          "HOME=" + dir_.Path("home"),
          "XDG_CONFIG_HOME=" + dir_.Path("home/.config"),
          "XDG_DATA_HOME=" + dir_.Path("home/.local/share"),
          "XDG_CACHE_HOME=" + dir_.Path("home/.cache"),
          "XDG_RUNTIME_DIR=" + dir_.Path("run"),
          "LANG=C.UTF-8",
          "GTK_A11Y=none"};
}

bool OrcaSession::StartOrca() {
  // Through a terminal, so that Orca's log is written a line at a time.
  orca_ = std::make_unique<Process>(
      std::vector<std::string>{"script", "-qfc", "orca --replace --debug-file=/dev/stdout",
                               dir_.Path("orca.log")},
      Env(), dir_.Path("orca.stdout"), dir_.Path("orca.stderr"));
  return WaitUntil([&] { return log_->Count("ORCA: Startup complete") > 0; }, milliseconds(30000));
}

bool OrcaSession::Xdotool(const std::string& args) {
  const std::string command = server_.DisplayEnv() + " xdotool " + args;
  return std::system(command.c_str()) == 0;
}

unsigned long OrcaSession::OtherWindow() {
  if (!other_) {
    other_ = std::make_unique<Process>(
        std::vector<std::string>{"xlogo", "-geometry", "200x200+700+100", "-title", "Other"}, Env(),
        dir_.Path("xlogo.out"), dir_.Path("xlogo.err"));
  }
  return FindWindow("Other");
}

unsigned long OrcaSession::FindWindow(const std::string& title, bool visible) {
  // Below the window manager's frames: xdotool searches the whole tree.
  const std::string command = server_.DisplayEnv() + " timeout 15 xdotool search --sync " +
                              (visible ? "--onlyvisible" : "") + " --name '^" + title +
                              "$' 2>/dev/null";
  std::FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return 0;
  unsigned long window = 0;
  if (std::fscanf(out, "%lu", &window) != 1) window = 0;
  pclose(out);
  return window;
}

void OrcaSession::Mark() { mark_ = log_->Spoken().size(); }

std::vector<std::string> OrcaSession::SaysAfter(const std::vector<std::string>& wanted,
                                                milliseconds timeout, milliseconds settle) {
  auto since = [&] {
    std::vector<std::string> all = log_->Spoken();
    return std::vector<std::string>(
        all.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, all.size())), all.end());
  };
  WaitUntil(
      [&] {
        const std::vector<std::string> said = since();
        return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
          return std::find(said.begin(), said.end(), w) != said.end();
        });
      },
      timeout);
  std::this_thread::sleep_for(settle);
  std::vector<std::string> said = since();
  Mark();
  return said;
}

}  // namespace vell::e2e
