// The settings manager of the window tests, read back as the X11 backend reads it: the
// selection's owner, its _XSETTINGS_SETTINGS through the settings parser, the MANAGER
// announcement, and a change of dpi seen as a property change.
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "internal/toolkit/platform/x11/settings.hpp"
#include "tests/e2e/x_session.hpp"
#include "tests/e2e/xsettings_fixture.hpp"

namespace vell::e2e {
namespace {

namespace x11 = toolkit::platform::x11;

// Replies from xcb are allocated with malloc and belong to the caller, so they are released with
// free rather than delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// An xcb connection that watches the root window and the settings owner.
class SettingsReader {
 public:
  // xcb_connect returns a connection object even when it fails, so the error state is checked
  // before anything else is read. The root taken is that of the first screen, which matches the 0
  // in _XSETTINGS_S0. Structure events are selected here because a MANAGER message reaches only
  // clients already listening: a reader built after the announcement would miss it.
  explicit SettingsReader(const std::string& display)
      : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_) != 0) throw std::runtime_error("no X connection");
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    selection_ = Atom("_XSETTINGS_S0");
    settings_ = Atom("_XSETTINGS_SETTINGS");
    manager_ = Atom("MANAGER");
    Watch(root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  }
  ~SettingsReader() { xcb_disconnect(connection_); }
  // A copy would disconnect the same connection twice.
  SettingsReader(const SettingsReader&) = delete;
  SettingsReader& operator=(const SettingsReader&) = delete;

  // A failed request reads the same as a selection nobody owns.
  xcb_window_t Owner() {
    const Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
    return reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
  }

  // The mask replaces the one this client had on the window. The request has no reply to wait for,
  // so it is flushed rather than left in the output buffer.
  void Watch(xcb_window_t window, std::uint32_t mask) {
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
  }

  // The length is counted in 4-byte units, so up to 256 KiB is read. A missing property has format
  // 0 and gives an empty vector.
  std::vector<std::uint8_t> Settings(xcb_window_t owner) {
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, owner, settings_, settings_, 0, 1 << 16),
        nullptr));
    if (!reply || reply->format != 8) return {};
    const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
    return {data, data + xcb_get_property_value_length(reply.get())};
  }

  // The owner named by a MANAGER message for _XSETTINGS_S0 on the root window, once one comes.
  std::optional<xcb_window_t> WaitForAnnouncement() {
    std::optional<xcb_window_t> owner;
    WaitFor([&](const xcb_generic_event_t* event) {
      // The top bit marks events sent by another client, as client messages are, and is masked off
      // before comparing.
      if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      if (message->window != root_ || message->type != manager_ ||
          message->data.data32[1] != selection_) {
        return false;
      }
      owner = message->data.data32[2];
      return true;
    });
    return owner;
  }

  // Tells only that the property was touched; the caller reads the new value itself.
  bool WaitForSettingsChange(xcb_window_t owner) {
    return WaitFor([&](const xcb_generic_event_t* event) {
      if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
      const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      return change->window == owner && change->atom == settings_;
    });
  }

 private:
  // The 0 makes the server create a name it does not know yet, needed because the reader starts
  // before the manager.
  xcb_atom_t Atom(const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // Events that do not match are freed and lost to later waits; those queued behind a match stay
  // for the next call. The queue is drained before polling because xcb may have read events while
  // fetching a reply, leaving the socket quiet.
  template <class Match>
  bool WaitFor(Match match) {
    const auto deadline = Clock::now() + milliseconds(5000);
    while (Clock::now() < deadline) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const bool found = match(event);
        std::free(event);
        if (found) return true;
      }
      pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
      poll(&readable, 1, 50);
    }
    return false;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_atom_t selection_ = XCB_ATOM_NONE, settings_ = XCB_ATOM_NONE, manager_ = XCB_ATOM_NONE;
};

// Byte 0 gives the byte order, 1 being big-endian, and bytes 4 to 7 the serial. Little-endian 02
// 00 00 00 is read from byte 7 down to 4, giving 2. Input too short yields a value no check here
// expects.
std::uint32_t serialOf(const std::vector<std::uint8_t>& settings) {
  if (settings.size() < 8) return 0xffffffff;
  std::uint32_t serial = 0;
  for (int i = 0; i < 4; ++i) {
    const int at = settings[0] == 1 ? 4 + i : 7 - i;
    serial = (serial << 8) | settings[static_cast<std::size_t>(at)];
  }
  return serial;
}

TEST(XsettingsManager, PublishesTheDpiItIsGivenAndEachChange) {
  XServer server(Glx::Off, 640, 480);
  SettingsReader reader(server.Display());
  ASSERT_EQ(reader.Owner(), XCB_WINDOW_NONE);

  XsettingsManager manager(server, 144);
  const std::optional<xcb_window_t> announced = reader.WaitForAnnouncement();
  ASSERT_TRUE(announced.has_value()) << "no MANAGER message on the root window";
  const xcb_window_t owner = reader.Owner();
  EXPECT_EQ(*announced, owner);
  ASSERT_NE(owner, XCB_WINDOW_NONE);
  // Must precede the first SetDpi, or its property change would go unreported.
  reader.Watch(owner, XCB_EVENT_MASK_PROPERTY_CHANGE);
  EXPECT_EQ(x11::XsettingsDpi(reader.Settings(owner)), 144);
  EXPECT_EQ(serialOf(reader.Settings(owner)), 0u);

  manager.SetDpi(96);
  EXPECT_TRUE(reader.WaitForSettingsChange(owner));
  EXPECT_EQ(x11::XsettingsDpi(reader.Settings(owner)), 96);
  EXPECT_EQ(serialOf(reader.Settings(owner)), 1u);

  // 192.5 is exact in binary, so a fractional dpi can be compared for equality.
  manager.SetDpi(192.5);
  EXPECT_TRUE(reader.WaitForSettingsChange(owner));
  EXPECT_EQ(x11::XsettingsDpi(reader.Settings(owner)), 192.5);
  EXPECT_EQ(serialOf(reader.Settings(owner)), 2u);

  EXPECT_EQ(manager.Stop(), 0);
  EXPECT_EQ(manager.Errors(), "");
  EXPECT_EQ(reader.Owner(), XCB_WINDOW_NONE) << "the selection outlived its manager";
}

}  // namespace
}  // namespace vell::e2e
