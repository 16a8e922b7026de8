// The texts of a failed Wayland connection, and the compositor's last words read off the wire.
#include "internal/toolkit/platform/wayland/wire_error.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vell::toolkit::platform::wayland {
namespace {

constexpr std::uint32_t kDisplayId = 1;    // wl_display, the first object
constexpr std::uint32_t kErrorOpcode = 0;  // its event "error"
constexpr std::size_t kHeaderBytes = 8;    // object id, then size << 16 | opcode

std::uint32_t wordAt(const unsigned char* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

}  // namespace

std::string CompositorName() {
  if (const char* socket = std::getenv("WAYLAND_SOCKET"); socket != nullptr) {
    return std::string("Wayland compositor (WAYLAND_SOCKET=") + socket + ")";
  }
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  return std::string("Wayland compositor \"") +
         (socket != nullptr && *socket != '\0' ? socket : "wayland-0") + "\"";
}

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

std::string WaitingErrorEvent(int fd) {
  unsigned char bytes[4096];
  const ssize_t count = recv(fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
  if (count <= 0) return "";
  return ErrorEventIn(std::span(bytes, static_cast<std::size_t>(count)));
}

std::string ConnectionError(wl_display* display, const std::string& seenError) {
  const int err = wl_display_get_error(display);
  if (err == EPROTO) {
    // The compositor is alive and ended this connection: for a request it refused.
    const wl_interface* interface = nullptr;
    std::uint32_t objectId = 0;
    const std::uint32_t code = wl_display_get_protocol_error(display, &interface, &objectId);
    return "Wayland protocol error: " + CompositorName() + " ended the connection for error " +
           std::to_string(code) + " on " + (interface != nullptr ? interface->name : "an object") +
           "@" + std::to_string(objectId);
  }
  if (!seenError.empty()) {
    return "Wayland protocol error: " + CompositorName() + " ended the connection for " + seenError;
  }
  if (err != 0) {
    return "display connection lost: " + CompositorName() + " went away (" + std::strerror(err) +
           ")";
  }
  // A write that met the closed socket leaves no error behind (libwayland waits for the read
  // side to report it): the hang-up says it.
  pollfd hangUp{wl_display_get_fd(display), POLLRDHUP, 0};
  if (poll(&hangUp, 1, 0) > 0 && (hangUp.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
    return "display connection lost: " + CompositorName() + " went away";
  }
  return "";
}

}  // namespace vell::toolkit::platform::wayland
