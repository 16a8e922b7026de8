// What ended a Wayland connection, in one line: the compositor gone, or a protocol error (the
// request it refused, by interface and code). Internal to the Wayland backend.
#pragma once

#include <span>
#include <string>

struct wl_display;

namespace vell::toolkit::platform::wayland {

// The compositor libwayland connects to, as it finds it: `Wayland compositor "wayland-1"`.
std::string CompositorName();

// The compositor's error event among the whole messages that `bytes` starts with, as "error
// CODE on object @ID: MESSAGE"; empty when there is none.
std::string ErrorEventIn(std::span<const unsigned char> bytes);

// Looks at the bytes waiting on the connection `fd`, unread, for the compositor's error event:
// where the end of the stream is near, a read that meets it first leaves libwayland with only
// the end to report. Empty when there is none.
std::string WaitingErrorEvent(int fd);

// Why `display` failed: "Wayland protocol error: ..." or "display connection lost: ... went
// away"; `seenError` is what WaitingErrorEvent() found before. Empty while it works.
std::string ConnectionError(wl_display* display, const std::string& seenError);

}  // namespace vell::toolkit::platform::wayland
