// Keys on Wayland: the seat's wl_keyboard, its keymap (an fd mapped read-only) and state in
// xkbcommon, turned into platform::Key events. Each key also carries its keysym in the first
// Latin layout of the keymap, so that shortcuts (Ctrl+Q) work under any layout. Internal to
// the Wayland backend; main thread only.
#pragma once

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "internal/toolkit/platform/platform.hpp"
#include "internal/toolkit/platform/unique_fd.hpp"
#include "internal/toolkit/platform/wayland/connection.hpp"

namespace vell::toolkit::platform::wayland {

// A keymap and its state; no Wayland in it.
class KeyTranslator {
 public:
  KeyTranslator();
  ~KeyTranslator();
  KeyTranslator(const KeyTranslator&) = delete;
  KeyTranslator& operator=(const KeyTranslator&) = delete;

  // Replaces the keymap with the one described by `text` (xkb's text format); false when it
  // does not compile, which keeps the one before.
  bool SetKeymap(std::string_view text);
  // The same, from rule names ("evdev", "pc105", "ru,us"): for tests.
  bool SetKeymapFromNames(const char* layouts);
  bool HasKeymap() const { return state_ != nullptr; }

  // The modifiers and the layout (group) the compositor says are in effect.
  void SetModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                    std::uint32_t group);
  // The event for the evdev key code `evdevCode` (xkb code minus 8); nothing before a keymap.
  std::optional<Key> Translate(std::uint32_t evdevCode, bool pressed, std::uint32_t timeMs) const;
  // Whether the keymap says the key repeats while held (letters do, modifiers do not).
  bool Repeats(std::uint32_t evdevCode) const;

 private:
  void adopt(xkb_keymap* keymap);

  xkb_context* context_;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  xkb_layout_index_t latinLayout_ = XKB_LAYOUT_INVALID;  // none: the active layout stands in
};

// The wl_keyboard's events into `sink`: keys, and the presses a held key repeats at the rate
// and delay the compositor gives (a timerfd the backend's wait watches, armed only while a key
// is held: an idle keyboard wakes nothing).
class Keyboard {
 public:
  Keyboard(Connection& connection, std::function<void(Event)> sink);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Listens to `keyboard` (null: it is gone); a keyboard that comes back is a new one, and
  // its keymap comes with it.
  void Attach(wl_keyboard* keyboard);

 private:
  static void keymap(void* data, wl_keyboard* keyboard, std::uint32_t format, std::int32_t fd,
                     std::uint32_t size);
  static void enter(void* data, wl_keyboard* keyboard, std::uint32_t serial, wl_surface* surface,
                    wl_array* keys);
  static void leave(void* data, wl_keyboard* keyboard, std::uint32_t serial, wl_surface* surface);
  static void key(void* data, wl_keyboard* keyboard, std::uint32_t serial, std::uint32_t timeMs,
                  std::uint32_t code, std::uint32_t state);
  static void modifiers(void* data, wl_keyboard* keyboard, std::uint32_t serial,
                        std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                        std::uint32_t group);
  static void repeatInfo(void* data, wl_keyboard* keyboard, std::int32_t rate, std::int32_t delay);
  void startRepeat(std::uint32_t evdevCode, std::uint32_t timeMs);
  void stopRepeat();
  void repeatDue();

  Connection& connection_;
  std::function<void(Event)> sink_;
  KeyTranslator translator_;
  UniqueFd repeatTimer_;
  int repeatRate_ = 25, repeatDelayMs_ = 600;  // wl_keyboard's defaults until it says
  std::optional<std::uint32_t> repeating_;     // the evdev code of the key repeating
  std::uint32_t repeatTimeMs_ = 0;
};

}  // namespace vell::toolkit::platform::wayland
