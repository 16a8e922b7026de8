// sway and cage started headless, as an unprivileged user where the tests run as root.
#include "tests/e2e/wlroots_session.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "internal/toolkit/image/image.hpp"

namespace vell::e2e {
namespace {

// Naming the headless backend keeps wlroots from choosing one by what it finds around it, pixman
// needs no GPU, and the last variable lets it start without input devices. HOME is the runtime
// directory, so no user's configuration is read from there.
std::vector<std::string> headlessEnv(const std::string& runtimeDir) {
  return {"XDG_RUNTIME_DIR=" + runtimeDir, "HOME=" + runtimeDir, "WAYLAND_DISPLAY=", "DISPLAY=",
          "WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"};
}

}  // namespace

// The compositor is not told `socket`: it must be the name it picks by itself, or the wait below
// ends in the exception.
void Wlroots::Start(std::vector<std::string> argv, const std::string& socket,
                    std::vector<std::string> env) {
  socket_ = socket;
  // Before the start, since the compositor creates its socket in this directory as the
  // unprivileged user.
  HandToUnprivileged(runtime_.Path(""));
  std::vector<std::string> fullEnv = headlessEnv(runtime_.Path(""));
  fullEnv.insert(fullEnv.end(), env.begin(), env.end());
  process_ = std::make_unique<Process>(Unprivileged(std::move(argv)), fullEnv, "/dev/null",
                                       runtime_.Path("compositor.log"));
  const auto deadline = Clock::now() + milliseconds(15000);
  while (!std::filesystem::exists(runtime_.Path(socket_))) {
    if (Clock::now() >= deadline || !process_->Running()) {
      throw std::runtime_error("compositor did not start: " + Log());
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
}

// The second output gets the first one's size in Dp times its own scale, and starts where the
// first ends. Sway(1, 800, 1000, 2) gives HEADLESS-2 a mode of 1600x2000 at position 800 0. The
// division comes first and is whole, so a size that is no multiple of `scale` loses its remainder.
std::unique_ptr<Wlroots> Wlroots::Sway(int scale, int widthPx, int heightPx,
                                       std::optional<int> secondScale) {
  std::unique_ptr<Wlroots> sway(new Wlroots);
  const std::string config = sway->runtime_.Path("sway.conf");
  {
    // The inner block closes the stream, so the whole config is on disk before sway reads it.
    std::ofstream out(config);
    out << "output HEADLESS-1 mode " << widthPx << "x" << heightPx << " scale " << scale
        << " position 0 0\n";
    if (secondScale) {
      out << "output HEADLESS-2 mode " << widthPx / scale * *secondScale << "x"
          << heightPx / scale * *secondScale << " scale " << *secondScale << " position "
          << widthPx / scale << " 0\n";
    }
    out << "default_border none\n"
        // The window at its own size, as on a floating desktop.
        << "for_window [title=\"Vell\"] floating enable\n"
        << "xwayland disable\n";
  }
  // Readable for the user sway runs as, whatever the umask here.
  chmod(config.c_str(), 0644);
  sway->Start({"sway", "-c", config}, "wayland-1",
              {"WLR_HEADLESS_OUTPUTS=" + std::to_string(secondScale ? 2 : 1)});
  return sway;
}

std::unique_ptr<Wlroots> Wlroots::Cage(const std::string& program,
                                       const std::vector<std::string>& env) {
  std::unique_ptr<Wlroots> cage(new Wlroots);
  // The client runs as cage does: a copy of its own, wherever the build tree lies.
  const std::string copy = cage->runtime_.Path(std::filesystem::path(program).filename());
  std::filesystem::copy_file(program, copy);
  HandToUnprivileged(copy);
  // cage gives its client's status to nobody: a shell keeps it.
  std::vector<std::string> argv{"cage", "--", "env"};
  argv.insert(argv.end(), env.begin(), env.end());
  // The arguments after the script become $0, $1 and $2: the program's copy, the stderr file and
  // the status file. A client killed by a signal leaves 128 + n, such as 137 for SIGKILL. The
  // shell outlives the client just long enough to write it.
  argv.insert(argv.end(), {"sh", "-c", "\"$0\" 2>\"$1\"; echo $? >\"$2\"", copy,
                           cage->runtime_.Path("client-stderr"),
                           cage->runtime_.Path("client-status")});
  cage->Start(argv, "wayland-0");
  return cage;
}

std::vector<std::string> Wlroots::ClientEnv() const {
  return {"XDG_RUNTIME_DIR=" + runtime_.Path(""), "WAYLAND_DISPLAY=" + socket_,
          "DISPLAY="};
}

// False for a non-zero exit and also for a tool still running after 10 s, as an empty optional
// never equals 0.
bool Wlroots::RunTool(std::vector<std::string> argv, const std::vector<std::string>& env) const {
  Process tool(argv, env, "/dev/null", "/dev/null");
  return tool.Wait(milliseconds(10000)) == 0;
}

toolkit::image::Image Wlroots::Screenshot(const std::string& output) const {
  const std::string path = runtime_.Path("screenshot.png");
  // The path is the same for each call: without this, an earlier picture could be taken for the
  // new one.
  std::filesystem::remove(path);
  std::vector<std::string> argv{"grim"};
  if (!output.empty()) argv.insert(argv.end(), {"-o", output});
  argv.push_back(path);
  if (!RunTool(argv, ClientEnv())) return {};
  const std::string png = ReadFile(path);
  auto img = toolkit::image::DecodePng(
      std::span(reinterpret_cast<const std::byte*>(png.data()), png.size()));
  return img.Ok() ? std::move(img).Value() : toolkit::image::Image{};
}

bool Wlroots::Type(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"wtype"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunTool(argv, ClientEnv());
}

// sway puts its user and process ids in the name of its IPC socket, so it is looked up by prefix.
// False where there is no such socket yet.
bool Wlroots::SwayMsg(const std::string& command) const {
  for (const auto& entry : std::filesystem::directory_iterator(runtime_.Path(""))) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("sway-ipc.")) {
      return RunTool({"swaymsg", "-s", entry.path().string(), command}, {});
    }
  }
  return false;
}

std::optional<int> Wlroots::ClientStatus() const {
  const std::string status = ReadFile(runtime_.Path("client-status"));
  // The shell creates the file before echo fills it. The final newline shows that the number is
  // complete: "1\n" gives 1, an empty file nothing.
  if (status.empty() || status.back() != '\n') return std::nullopt;
  return std::stoi(status);
}

}  // namespace vell::e2e
