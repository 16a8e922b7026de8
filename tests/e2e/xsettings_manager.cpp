// vell-xsettings-manager DPI: the XSETTINGS manager of screen 0 on $DISPLAY, as a desktop's
// settings daemon is, publishing Xft/DPI = DPI × 1024 (after a string setting, which readers
// must step over). Prints "ready" once it owns _XSETTINGS_S0, has set _XSETTINGS_SETTINGS on
// its window and told the root window; then each stdin line "dpi N" replaces the settings
// (serial + 1) and prints "set N" once the server has them. Exits 0 at the end of stdin, 1 on
// an error or when another manager takes the selection.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// xcb_connect hands back an object even when connecting failed, and that one needs xcb_disconnect
// too, so main's early returns are covered.
struct ConnectionCloser {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

// XCB allocates replies with malloc, so they go back through free, not delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

int fail(const std::string& message) {
  std::fprintf(stderr, "vell-xsettings-manager: %s\n", message.c_str());
  return 1;
}

// The 0 (only_if_exists) makes the server create a missing atom, so XCB_ATOM_NONE comes back only
// when the request failed. Each call waits for its reply.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
      nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The property's bytes in this machine's byte order.
class SettingsWriter {
 public:
  // `count` goes into the header before any setting is written and is not checked later: it must
  // equal the number of String and Integer calls that follow.
  explicit SettingsWriter(std::uint32_t serial, std::uint32_t count) {
    bytes_ = {std::endian::native == std::endian::big ? std::uint8_t{1} : std::uint8_t{0}, 0, 0, 0};
    Card32(serial);
    Card32(count);
  }
  void String(const std::string& name, const std::string& value) {
    Header(1, name);
    Card32(static_cast<std::uint32_t>(value.size()));
    Padded(value);
  }
  void Integer(const std::string& name, std::int32_t value) {
    Header(0, name);
    Card32(static_cast<std::uint32_t>(value));
  }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  // The length field holds the name's size without padding. "Xft/DPI" as an Integer takes 4 bytes
  // of type and length, 7 of name, 1 of padding, 4 of serial and 4 of value: 20 in all.
  void Header(std::uint8_t type, const std::string& name) {
    bytes_.push_back(type);
    bytes_.push_back(0);
    const auto length = static_cast<std::uint16_t>(name.size());
    Append(&length, sizeof length);
    Padded(name);
    Card32(0);  // last-change serial
  }
  // Pads by the size of the whole buffer, which works because everything before `text` already
  // ends on a multiple of 4. "Net/ThemeName" (13 bytes) gets 3 zeros, "Vell" none.
  void Padded(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  void Card32(std::uint32_t value) { Append(&value, sizeof value); }
  void Append(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }

  std::vector<std::uint8_t> bytes_;
};

// Borrows the connection, which must outlive it. Start comes first: it makes the window and atoms
// that Publish uses.
class Manager {
 public:
  Manager(xcb_connection_t* connection, xcb_screen_t* screen)
      : connection_(connection), screen_(screen) {}

  // Returns an empty string on success, otherwise the error text. The settings are published
  // before the selection is taken, so a client that finds the owner also finds its property.
  std::string Start(double dpi) {
    selection_ = internAtom(connection_, "_XSETTINGS_S0");
    settings_ = internAtom(connection_, "_XSETTINGS_SETTINGS");
    const xcb_atom_t manager = internAtom(connection_, "MANAGER");
    if (selection_ == XCB_ATOM_NONE || settings_ == XCB_ATOM_NONE || manager == XCB_ATOM_NONE) {
      return "cannot intern the XSETTINGS atoms";
    }
    window_ = xcb_generate_id(connection_);
    const std::uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The window is never mapped; it only holds the property and owns the selection. Its event
    // mask is set at creation so that the first Publish already yields a PropertyNotify.
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen_->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &eventMask);
    // The result is not needed here: if the connection broke, the wait below returns
    // XCB_CURRENT_TIME.
    Publish(dpi);
    // The selection is taken at a real server time, which the property change just gave.
    const xcb_timestamp_t time = WaitForPropertyTime();
    if (time == XCB_CURRENT_TIME) return "the settings property was not set";
    xcb_set_selection_owner(connection_, window_, selection_, time);
    // Taking a selection has no reply of its own, and the server ignores a request with an
    // outdated time, so the owner is read back.
    const Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
    if (!owner || owner->owner != window_) return "another manager holds _XSETTINGS_S0";
    xcb_client_message_event_t announce{};
    announce.response_type = XCB_CLIENT_MESSAGE;
    announce.format = 32;
    announce.window = screen_->root;
    announce.type = manager;
    announce.data.data32[0] = time;
    announce.data.data32[1] = selection_;
    announce.data.data32[2] = window_;
    xcb_send_event(connection_, 0, screen_->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&announce));
    return Sync() ? "" : "the X server went away";
  }

  // Replaces the settings; true once the server has them.
  bool Publish(double dpi) {
    // The first publication carries serial 0, the next 1. The 2 counts the two settings written
    // below.
    SettingsWriter writer(serial_++, 2);
    writer.String("Net/ThemeName", "Vell");
    // 96 becomes 98304 and 96.5 becomes 98816; lround settles what is not whole.
    writer.Integer("Xft/DPI", static_cast<std::int32_t>(std::lround(dpi * 1024)));
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, settings_, settings_, 8,
                        static_cast<std::uint32_t>(writer.Bytes().size()), writer.Bytes().data());
    return Sync();
  }

  // False once the connection is gone or another manager took the selection.
  bool HandleEvents() {
    // Empties the queue without blocking, including the PropertyNotify that each Publish causes.
    // The mask drops the bit that marks events sent by another client.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      const bool lost = (event->response_type & 0x7f) == XCB_SELECTION_CLEAR;
      std::free(event);
      if (lost) return false;
    }
    return xcb_connection_has_error(connection_) == 0;
  }

 private:
  // XCB_CURRENT_TIME (0) stands for "no time yet"; it is returned only when xcb_wait_for_event
  // gives null, on a broken connection.
  xcb_timestamp_t WaitForPropertyTime() {
    xcb_flush(connection_);
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
      xcb_timestamp_t time = XCB_CURRENT_TIME;
      if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
      }
      std::free(event);
      if (time != XCB_CURRENT_TIME) return time;
    }
    return XCB_CURRENT_TIME;
  }

  // The server handles a connection's requests in order, so a reply to this cheap query shows that
  // the earlier ones were processed. It does not tell whether they succeeded.
  bool Sync() {
    const Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return reply != nullptr;
  }

  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  xcb_atom_t selection_ = XCB_ATOM_NONE, settings_ = XCB_ATOM_NONE;
  std::uint32_t serial_ = 0;
};

// The whole text must be a number: "96" and "96.5" pass; "", "96x", "nan", "0" and "-1" do not.
// `dpi` is overwritten even on failure.
bool parseDpi(const std::string& text, double& dpi) {
  char* end = nullptr;
  dpi = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0' && std::isfinite(dpi) && dpi > 0;
}

}  // namespace

int main(int argc, char** argv) {
  double dpi = 0;
  if (argc != 2 || !parseDpi(argv[1], dpi)) return fail("usage: vell-xsettings-manager DPI");
  int screenNumber = 0;
  const Connection connection(xcb_connect(nullptr, &screenNumber));
  if (xcb_connection_has_error(connection.get()) != 0) return fail("cannot connect to $DISPLAY");
  // Takes the first screen, whatever number $DISPLAY names, to match the _S0 selection.
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
  Manager manager(connection.get(), screen);
  if (const std::string error = manager.Start(dpi); !error.empty()) return fail(error);
  std::printf("ready\n");
  // Output to a file or pipe is buffered, so without the flush a program waiting for this line
  // would not see it.
  std::fflush(stdout);

  std::string pending;
  for (;;) {
    // Must run before each poll: waiting for a reply in Sync can move events from the socket into
    // XCB's queue, where poll would not notice them.
    if (!manager.HandleEvents()) return fail("lost the selection or the X server");
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0},
                     {xcb_get_file_descriptor(connection.get()), POLLIN, 0}};
    // A signal can interrupt poll; the loop then starts over.
    if (poll(fds, 2, -1) < 0) continue;
    // Only the X connection woke us, so its events are handled at the top of the loop. POLLHUP
    // counts as input because a closed pipe may report it alone, and read then returns 0.
    if ((fds[0].revents & (POLLIN | POLLHUP)) == 0) continue;
    char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) return 0;
    pending.append(buffer, static_cast<std::size_t>(n));
    // One read may bring several lines or part of one. After "dpi 96\ndpi 1" the first is carried
    // out and "dpi 1" stays in `pending` for the next read.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.rfind("dpi ", 0) != 0 || !parseDpi(line.substr(4), dpi)) {
        return fail("not a \"dpi N\" line: " + line);
      }
      if (!manager.Publish(dpi)) return fail("the X server went away");
      // Repeats the number as it was received, not as parsed, so the sender can match the answer
      // to its own text.
      std::printf("set %s\n", line.substr(4).c_str());
      std::fflush(stdout);
    }
  }
}
