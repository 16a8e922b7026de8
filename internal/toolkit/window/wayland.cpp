// Below SDL on Wayland: libwayland's log kept off stderr, the state of SDL's connection (SDL
// reports a lost compositor and a protocol error as SDL_QUIT, like a normal quit), and the
// watcher's connection.
#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_WAYLAND)

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "internal/toolkit/window/sdl_backends.hpp"

namespace vell::toolkit::window::sdl::wayland {
namespace {

// A connection handed over by the program that started this one (WAYLAND_SOCKET): SDL's, to
// be taken by its wl_display_connect(); the socket's number, or -1.
int handedOverSocket() {
  const char* socket = std::getenv("WAYLAND_SOCKET");
  if (socket == nullptr || *socket == '\0') return -1;
  char* end = nullptr;
  const long fd = std::strtol(socket, &end, 10);
  struct stat info {};
  if (*end != '\0' || fd < 0 || fd > 1 << 20 || fstat(static_cast<int>(fd), &info) != 0 ||
      !S_ISSOCK(info.st_mode)) {
    return -1;
  }
  return static_cast<int>(fd);
}

// The compositor libwayland connects to, as it finds it.
std::string compositorName() {
  if (std::getenv("WAYLAND_SOCKET") != nullptr) {
    return std::string("Wayland compositor (WAYLAND_SOCKET=") + std::getenv("WAYLAND_SOCKET") + ")";
  }
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  return std::string("Wayland compositor \"") + (socket != nullptr ? socket : "wayland-0") + "\"";
}

// A lost compositor is reported once, as our error; libwayland's own lines would come on
// top of it (and it prints one while SDL only probes for a compositor).
void dropLogLine(const char*, va_list) {}

// What libwayland's own handler does; there is no way to ask for that handler back.
void printLogLine(const char* format, va_list args) { std::vfprintf(stderr, format, args); }

// The compositor's error event as NoteProtocolError() saw it on the socket; empty before.
std::mutex seenErrorMu;
std::string seenError;

constexpr std::uint32_t kDisplayId = 1;     // wl_display, the first object
constexpr std::uint32_t kErrorOpcode = 0;   // its event "error"
constexpr std::size_t kHeaderBytes = 8;     // object id, then size << 16 | opcode

std::uint32_t wordAt(const unsigned char* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

}  // namespace

// The walk stops at anything that is not a well-formed message: the bytes may start inside
// one that libwayland has read in part.
std::string ErrorEventIn(std::span<const unsigned char> bytes) {
  for (std::size_t at = 0; at + kHeaderBytes <= bytes.size();) {
    const std::uint32_t object = wordAt(&bytes[at]);
    const std::uint32_t size = wordAt(&bytes[at + 4]) >> 16;
    const std::uint32_t opcode = wordAt(&bytes[at + 4]) & 0xffff;
    if (size < kHeaderBytes || size % 4 != 0 || at + size > bytes.size()) return "";
    // object id, code, then the message: its length with the NUL, its bytes.
    if (object == kDisplayId && opcode == kErrorOpcode && size >= kHeaderBytes + 12) {
      const unsigned char* args = &bytes[at + kHeaderBytes];
      const std::uint32_t length = wordAt(args + 8);
      const std::size_t room = size - kHeaderBytes - 12;
      const std::string message(reinterpret_cast<const char*>(args + 12),
                                length > 0 && length <= room ? length - 1 : 0);
      return "error " + std::to_string(wordAt(args + 4)) + " on object @" +
             std::to_string(wordAt(args)) + (message.empty() ? "" : ": " + message);
    }
    at += size;
  }
  return "";
}

bool NoteProtocolError(int fd) {
  unsigned char bytes[4096];
  const ssize_t count = recv(fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
  if (count == 0) return false;
  if (count < 0) return true;
  std::string error = ErrorEventIn(std::span(bytes, static_cast<std::size_t>(count)));
  if (!error.empty()) {
    std::lock_guard lock(seenErrorMu);
    if (seenError.empty()) seenError = std::move(error);
  }
  return true;
}

void Guard() { wl_log_set_handler_client(dropLogLine); }

// Only while SDL may use libwayland: on Wayland every line libwayland would print is about
// the connection whose end is reported as our one error, so the handler stays for good.
void Unguard() { wl_log_set_handler_client(printLogLine); }

Watch Open() {
  // The connection SDL is to take: watched on a second descriptor of the same socket, which
  // is never read. Connecting here would take WAYLAND_SOCKET away from SDL.
  if (std::getenv("WAYLAND_SOCKET") != nullptr) {
    const int handedOver = handedOverSocket();
    return {handedOver < 0 ? -1 : fcntl(handedOver, F_DUPFD_CLOEXEC, 0), compositorName()};
  }
  // Never closed and never used again: only its hang-up is watched.
  wl_display* own = wl_display_connect(nullptr);
  if (own == nullptr) {
    return {-1, compositorName()};
  }
  return {wl_display_get_fd(own), compositorName()};
}

std::string Name() { return compositorName(); }

std::string ConnectionError(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_WAYLAND || info.info.wl.display == nullptr) {
    return "";
  }
  return ConnectionError(info.info.wl.display);
}

std::string ConnectionError(wl_display* display) {
  const int err = wl_display_get_error(display);
  if (err == EPROTO) {
    // The compositor is alive and ended this connection: for a request it refused.
    const wl_interface* interface = nullptr;
    std::uint32_t objectId = 0;
    const std::uint32_t code = wl_display_get_protocol_error(display, &interface, &objectId);
    return "Wayland protocol error: " + compositorName() + " ended the connection for error " +
           std::to_string(code) + " on " + (interface != nullptr ? interface->name : "an object") +
           "@" + std::to_string(objectId);
  }
  {
    std::lock_guard lock(seenErrorMu);
    if (err != 0 && !seenError.empty()) {
      return "Wayland protocol error: " + compositorName() + " ended the connection for " +
             seenError;
    }
  }
  if (err != 0) {
    return "display connection lost: " + compositorName() + " went away (" + std::strerror(err) +
           ")";
  }
  // A write that met the closed socket leaves no error behind (libwayland waits for the read
  // side to report it), yet SDL already quits on it: the hang-up says it.
  pollfd hangUp{wl_display_get_fd(display), POLLRDHUP, 0};
  if (poll(&hangUp, 1, 0) > 0) {
    return "display connection lost: " + compositorName() + " went away";
  }
  return "";
}

}  // namespace vell::toolkit::window::sdl::wayland

#endif
