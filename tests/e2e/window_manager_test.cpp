// What a window manager and a launcher see of vell's window on X11: resizes answered in step
// through _NET_WM_SYNC_REQUEST, the launcher's startup notification ended once the window
// shows, and the menu keys under a keyboard layout that is not Latin. The test speaks the
// protocols itself over xcb, as the window manager or the launcher would.
#include <gtest/gtest.h>
#include <xcb/sync.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "cmd/vell-snapshot/snapshot.hpp"
#include "tests/e2e/screen_match.hpp"
#include "tests/e2e/vell_fixture.hpp"

namespace vell::e2e {
namespace {

struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

class Xcb {
 public:
  explicit Xcb(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~Xcb() { xcb_disconnect(c_); }
  xcb_connection_t* Get() const { return c_; }
  xcb_window_t Root() const { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }

  xcb_atom_t Atom(const char* name) const {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // A property's bytes; empty where it is not set.
  std::string Property(xcb_window_t window, const char* name) const {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
        nullptr));
    if (!reply) return "";
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  }

 private:
  xcb_connection_t* c_;
};

// A window manager's resize storm: each resize announced by a sync request with a value one
// higher. The window answers the last of them once its frame of the last size is in, and that
// frame is the screen laid out for it.
TEST_F(VellWindow, AResizeStormIsAnsweredInStepThroughTheSyncCounter) {
  XClient client(server_.Display());
  StartVell();
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);
  Xcb x(server_.Display());
  const std::string counterBytes = x.Property(window, "_NET_WM_SYNC_REQUEST_COUNTER");
  ASSERT_EQ(counterBytes.size(), 4u) << "no sync counter on the window";
  xcb_sync_counter_t counter;
  std::memcpy(&counter, counterBytes.data(), 4);
  const xcb_atom_t protocols = x.Atom("WM_PROTOCOLS"), syncRequest = x.Atom("_NET_WM_SYNC_REQUEST");

  constexpr int kResizes = 60;
  int widthPx = 390, heightPx = 844;
  for (int i = 1; i <= kResizes; ++i) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window);
    message.type = protocols;
    message.data.data32[0] = syncRequest;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = static_cast<std::uint32_t>(i);  // low, then high 32 bits
    message.data.data32[3] = 0;
    xcb_send_event(x.Get(), 0, static_cast<xcb_window_t>(window), XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    widthPx = 390 + (i * 7) % 41;
    heightPx = 800 + (i * 13) % 44;
    const std::uint32_t size[] = {static_cast<std::uint32_t>(widthPx),
                                  static_cast<std::uint32_t>(heightPx)};
    xcb_configure_window(x.Get(), static_cast<xcb_window_t>(window),
                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_flush(x.Get());
    std::this_thread::sleep_for(milliseconds(i % 3 == 0 ? 4 : 0));
  }

  std::int64_t value = -1;
  const auto deadline = Clock::now() + milliseconds(10000);
  while (value != kResizes && Clock::now() < deadline) {
    Reply<xcb_sync_query_counter_reply_t> reply(
        xcb_sync_query_counter_reply(x.Get(), xcb_sync_query_counter(x.Get(), counter), nullptr));
    ASSERT_TRUE(reply);
    value = static_cast<std::int64_t>(reply->counter_value.hi) << 32 | reply->counter_value.lo;
    if (value != kResizes) std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_EQ(value, kResizes) << "the last sync request was not answered";
  // Answered only once the frame of the last size was sent: it is on screen now.
  auto rendered = snapshot::RenderScreen({.WidthPx = widthPx, .HeightPx = heightPx, .Scale = 1});
  ASSERT_TRUE(rendered.Ok()) << rendered.ErrorText();
  EXPECT_EQ(difference(StableCapture(client, window), Screen{0, 0, widthPx, heightPx},
                       rendered.Value()),
            "");
}

// Started by a launcher that passed DESKTOP_STARTUP_ID: the window carries the id, and once its
// first frame is on screen the launcher hears "remove" for it, so its busy cursor ends.
TEST_F(VellWindow, EndsTheLaunchersStartupNotificationOnceShown) {
  Xcb launcher(server_.Display());
  const std::uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(launcher.Get(), launcher.Root(), XCB_CW_EVENT_MASK, &rootEvents);
  const xcb_atom_t begin = launcher.Atom("_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = launcher.Atom("_NET_STARTUP_INFO");
  xcb_flush(launcher.Get());
  StartVell({"DESKTOP_STARTUP_ID=launcher-42_TIME1234"});

  std::string message;
  bool complete = false;
  const auto deadline = Clock::now() + milliseconds(15000);
  while (!complete && Clock::now() < deadline) {
    Reply<xcb_generic_event_t> event(xcb_poll_for_event(launcher.Get()));
    if (!event) {
      std::this_thread::sleep_for(milliseconds(5));
      continue;
    }
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) continue;
    const auto* piece = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
    if (piece->type == begin) message.clear();
    if (piece->type != begin && piece->type != more) continue;
    for (const std::uint8_t byte : piece->data.data8) {
      if (byte == 0) {
        complete = true;
        break;
      }
      message += static_cast<char>(byte);
    }
  }
  EXPECT_EQ(message, "remove: ID=\"launcher-42_TIME1234\"");
  XClient client(server_.Display());
  const unsigned long window = client.FindWindow("Vell", milliseconds(5000));
  ASSERT_NE(window, 0u);
  EXPECT_EQ(launcher.Property(static_cast<xcb_window_t>(window), "_NET_STARTUP_ID"),
            "launcher-42_TIME1234");
}

// Under a Russian layout the key where Q is in a Latin layout types "й"; with Ctrl it still
// quits, as the menu's key equivalents do in any layout.
TEST_F(VellWindow, CtrlQQuitsUnderACyrillicLayout) {
  StartVell();
  XClient client(server_.Display());
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);
  const std::string layout = server_.DisplayEnv() + " setxkbmap -layout ru";
  ASSERT_EQ(std::system(layout.c_str()), 0) << layout;
  const std::string keys = server_.DisplayEnv() + " xdotool windowfocus --sync " +
                           std::to_string(window) + " key ctrl+Cyrillic_shorti";
  ASSERT_EQ(std::system(keys.c_str()), 0) << keys;
  EXPECT_EQ(vell_->Wait(milliseconds(10000)), 0) << "(none: still running)";
  EXPECT_EQ(Stderr(), "");
}

// Ctrl+Q still held from the program before (its autorepeat going on) does not quit the new
// window; pressed again, it does.
TEST_F(VellWindow, KeysHeldBeforeTheWindowExistedDoNothing) {
  const std::string xdotool = server_.DisplayEnv() + " xdotool ";
  ASSERT_EQ(std::system((xdotool + "keydown ctrl+q").c_str()), 0);
  StartVell();
  XClient client(server_.Display());
  const unsigned long window = WaitForFirstFrame(client);
  ASSERT_NE(window, 0u);
  const std::string focus = xdotool + "windowfocus --sync " + std::to_string(window);
  ASSERT_EQ(std::system(focus.c_str()), 0);
  // Long past the server's autorepeat delay: repeats of the held key reach the window.
  EXPECT_FALSE(vell_->Wait(milliseconds(1500)).has_value()) << "quit on a key held before";
  ASSERT_EQ(std::system((xdotool + "keyup ctrl+q").c_str()), 0);
  ASSERT_EQ(std::system((xdotool + "key ctrl+q").c_str()), 0);
  EXPECT_EQ(vell_->Wait(milliseconds(10000)), 0) << "(none: still running)";
  EXPECT_EQ(Stderr(), "");
}

}  // namespace
}  // namespace vell::e2e
