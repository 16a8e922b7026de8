// Keys on X11: the keymap from the server through xkbcommon-x11, following layout changes,
// with the core keyboard mapping where the server has no XKB. Main thread only.
#pragma once

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "internal/toolkit/platform/platform.hpp"
#include "internal/toolkit/platform/x11/connection.hpp"

namespace vell::toolkit::platform::x11 {

struct XkbContextDeleter {
  void operator()(xkb_context* p) const { xkb_context_unref(p); }
};
struct XkbKeymapDeleter {
  void operator()(xkb_keymap* p) const { xkb_keymap_unref(p); }
};
struct XkbStateDeleter {
  void operator()(xkb_state* p) const { xkb_state_unref(p); }
};

class Keyboard {
 public:
  explicit Keyboard(const Connection& connection);

  // An event of XKB's (a new keymap, a new state); false for any other event.
  bool Handle(const xcb_generic_event_t* event);
  // A key press or release as the window received it. Nothing for a key that was already
  // held when the window got the focus, until it is released: a shortcut held in another
  // program does not act here.
  std::optional<Key> Translate(const xcb_key_press_event_t* event, bool pressed);
  // The window got the focus: the keys held now were pressed elsewhere.
  void FocusIn();

 private:
  void ensureKeymap();
  void loadKeymap();
  void loadCoreMapping();
  std::uint32_t latinKeysym(xkb_keycode_t keycode, xkb_keysym_t keysym);
  std::uint32_t coreKeysym(xcb_keycode_t keycode, int column) const;

  const Connection& connection_;
  std::int32_t deviceId_ = -1;  // -1: no XKB, the core mapping serves
  std::unique_ptr<xkb_context, XkbContextDeleter> context_;
  std::unique_ptr<xkb_keymap, XkbKeymapDeleter> keymap_;
  std::unique_ptr<xkb_state, XkbStateDeleter> state_;
  // A US layout, made the first time a key has no Latin keysym in any layout of the keymap.
  std::unique_ptr<xkb_keymap, XkbKeymapDeleter> latinKeymap_;
  bool latinKeymapTried_ = false;
  bool keymapLoaded_ = false;
  // The core mapping: keysyms per keycode from the first keycode on.
  std::vector<xcb_keysym_t> coreKeysyms_;
  int coreKeysymsPerCode_ = 0;
  xcb_keycode_t coreFirstKeycode_ = 0;
  std::bitset<256> heldBeforeFocus_;
};

}  // namespace vell::toolkit::platform::x11
