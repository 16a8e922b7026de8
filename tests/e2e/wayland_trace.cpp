// The WAYLAND_DEBUG=client trace of a window's surface, read line by line.
#include "tests/e2e/wayland_trace.hpp"

#include <cstdio>
#include <map>
#include <optional>
#include <sstream>

namespace vell::e2e {
namespace {

// One line: "[time]  -> object@id.method(arguments)" for a request, without the arrow for an
// event.
struct Message {
  bool Request = false;
  std::string Object;  // "wl_surface@18"
  std::string Method;
  std::string Arguments;
};

// Gives nothing for a line that is not a trace message, so the program's own log lines on the same
// stderr are skipped.
std::optional<Message> parse(const std::string& line) {
  const std::size_t stamp = line.find("] ");
  if (line.empty() || line[0] != '[' || stamp == std::string::npos) return std::nullopt;
  std::string text = line.substr(stamp + 2);
  Message message;
  if (text.rfind(" -> ", 0) == 0) {
    message.Request = true;
    text = text.substr(4);
  }
  // The last ")" is taken because a string argument may hold brackets of its own; a first dot
  // beyond the "(" belongs to the arguments, so the line is refused.
  const std::size_t dot = text.find('.'), open = text.find('('), close = text.rfind(')');
  if (dot == std::string::npos || open == std::string::npos || close == std::string::npos ||
      dot > open) {
    return std::nullopt;
  }
  message.Object = text.substr(0, dot);
  message.Method = text.substr(dot + 1, open - dot - 1);
  message.Arguments = text.substr(open + 1, close - open - 1);
  return message;
}

// The object named by the argument "new id wl_callback@7" or "wl_buffer@7" at `at`.
std::string objectArgument(const std::string& arguments, std::size_t at = 0) {
  // For the last argument find gives npos, and substr stops at the end of the text.
  std::string argument = arguments.substr(at, arguments.find(',', at) - at);
  if (argument.rfind("new id ", 0) == 0) argument = argument.substr(7);
  return argument;
}

// What the surface's requests have gathered between an attach and its commit; Callback stays empty
// if none was asked for.
struct Frame {
  std::string Buffer;
  bool Damaged = false;
  std::string Callback;
};

struct Size {
  int Width = 0, Height = 0;
};

}  // namespace

// Replays the trace in order and checks the rules at each attach and commit. A trace without
// frames has no faults either, so callers need the count as well.
SurfaceTrace ReadSurfaceTrace(const std::string& trace) {
  SurfaceTrace result;
  std::string surface;
  std::map<std::string, Size> sizes;  // every wl_buffer made, by object
  std::map<std::string, bool> held;   // our buffers the compositor holds
  // While this is empty, damage, frame requests and commits are passed over, so a commit with no
  // new buffer is not counted as a frame.
  std::optional<Frame> frame;         // attached, not yet committed
  std::string awaited;                // the frame callback of the last frame, until answered
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const std::optional<Message> message = parse(line);
    if (!message) continue;
    const auto fault = [&](const std::string& what) {
      result.Faults.push_back("frame " + std::to_string(result.Frames + 1) + ": " + what + " (" +
                              line + ")");
    };
    if (message->Request) {
      if (surface.empty() && message->Method == "get_xdg_surface") {
        // The first xdg_surface made picks the surface followed for the whole trace; in "new id
        // xdg_surface@20, wl_surface@18" it is the second argument.
        surface = objectArgument(message->Arguments, message->Arguments.find(", ") + 2);
      } else if (message->Method == "create_buffer") {
        Size size;
        std::sscanf(message->Arguments.c_str(), "new id wl_buffer@%*d, %*d, %d, %d", &size.Width,
                    &size.Height);
        const std::string buffer = objectArgument(message->Arguments);
        sizes[buffer] = size;
        // Wayland reuses object ids, so a new buffer must not inherit the held state of an earlier
        // one with its id.
        held.erase(buffer);
      } else if (message->Object.rfind("wl_buffer@", 0) == 0 && message->Method == "destroy") {
        held.erase(message->Object);
      } else if (message->Object == surface && message->Method == "attach") {
        const std::string buffer = objectArgument(message->Arguments);
        frame.reset();
        if (buffer == "nil") continue;
        if (held[buffer]) fault(buffer + " attached again before the compositor released it");
        frame = Frame{buffer, false, ""};
      } else if (message->Object == surface && frame &&
                 (message->Method == "damage_buffer" || message->Method == "damage")) {
        int x = 0, y = 0, width = 0, height = 0;
        std::sscanf(message->Arguments.c_str(), "%d, %d, %d, %d", &x, &y, &width, &height);
        // At scale 2, a 780x1688 buffer with surface damage of 390x844 passes: 780 % 390 is 0 and
        // both quotients are 2. With 390x400 the height gives 4, so it fails.
        const Size size = sizes[frame->Buffer];
        // In surface units, damage covers the buffer at some whole scale.
        const bool whole = message->Method == "damage_buffer"
                               ? width >= size.Width && height >= size.Height
                               : width > 0 && height > 0 && size.Width % width == 0 &&
                                     size.Height / height == size.Width / width;
        // One request has to cover the whole buffer; partial ones are not added up.
        frame->Damaged = frame->Damaged || (x <= 0 && y <= 0 && whole);
      } else if (message->Object == surface && frame && message->Method == "frame") {
        frame->Callback = objectArgument(message->Arguments);
      } else if (message->Object == surface && frame && message->Method == "commit") {
        if (!frame->Damaged) fault(frame->Buffer + " committed without damage over all of it");
        if (!awaited.empty()) {
          fault("committed while the frame callback " + awaited + " of the frame before waits");
        }
        // The first frame may go without: it maps the window.
        if (frame->Callback.empty() && result.Frames > 0) {
          fault("committed without asking for a frame callback");
        }
        // Held from the commit until its release event, so attaching it again in between is a
        // fault.
        held[frame->Buffer] = true;
        awaited = frame->Callback;
        frame.reset();
        // Counted after the checks, since fault() names the frame in progress as Frames + 1.
        ++result.Frames;
      }
    } else if (message->Method == "release") {
      held[message->Object] = false;
    } else if (message->Method == "done" && message->Object == awaited) {
      awaited.clear();
    }
  }
  return result;
}

}  // namespace vell::e2e
