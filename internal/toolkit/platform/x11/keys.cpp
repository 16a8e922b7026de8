// Keys on X11 through xkbcommon-x11.
#include "internal/toolkit/platform/x11/keys.hpp"
#include "internal/toolkit/platform/x11/xcb_xkb.hpp"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <array>
#include <utility>

namespace vell::toolkit::platform::x11 {
namespace {

// Printable ASCII, where a keysym equals its character code: 'c' is 0x63. Cyrillic es (0x6d3) and
// Return (0xff0d) are outside.
bool isLatin(std::uint32_t keysym) { return keysym >= 0x20 && keysym <= 0x7e; }

// Core protocol modifier bits.
constexpr std::uint16_t kCoreShift = 1, kCoreLock = 2, kCoreControl = 4, kCoreMod1 = 8,
                        kCoreMod2 = 16, kCoreMod4 = 64;

// For the core mapping only. The core protocol does not say what Mod1, Mod2 and Mod4 mean; Alt,
// Num Lock and Super are the usual assignment. A state of 20 is Control (4) and Mod2 (16), giving
// kCtrl | kNumLock. Other bits, mouse buttons among them, are dropped.
std::uint32_t coreModifiers(std::uint16_t state) {
  std::uint32_t mods = 0;
  if (state & kCoreShift) mods |= kShift;
  if (state & kCoreControl) mods |= kCtrl;
  if (state & kCoreMod1) mods |= kAlt;
  if (state & kCoreMod4) mods |= kSuper;
  if (state & kCoreLock) mods |= kCapsLock;
  if (state & kCoreMod2) mods |= kNumLock;
  return mods;
}

// The events XKB sends about every event a keymap or its state may change with.
struct XkbEvent {
  // One code for all of XKB's events, the extension's first event; xkbType tells them apart.
  // Handle casts raw events to this struct, so the order and widths of the fields must stay those
  // of the protocol, with deviceID at byte 8.
  std::uint8_t response_type;
  std::uint8_t xkbType;
  std::uint16_t sequence;
  xcb_timestamp_t time;
  std::uint8_t deviceID;
};

}  // namespace

// Finds the core keyboard and asks for its events, but reads no keymap. deviceId_ stays -1 without
// XKB or a context, or when the lookup fails, and Translate then ends up on the core mapping.
Keyboard::Keyboard(const Connection& connection)
    : connection_(connection), context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
  xcb_connection_t* c = connection_.Get();
  if (connection_.Extension().Xkb && context_) {
    deviceId_ = xkb_x11_get_core_keyboard_device_id(c);
  }
  if (deviceId_ >= 0) {
    constexpr std::uint16_t kEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                                      XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                      XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    constexpr std::uint16_t kMapParts =
        XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
        XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
        XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    // Selected before the keymap is read, so no change can slip between the reading and the first
    // event. The map parts are passed separately, as the details of the map event.
    xcb_xkb_select_events(c, static_cast<xcb_xkb_device_spec_t>(deviceId_), kEvents, 0, kEvents,
                          kMapParts, kMapParts, nullptr);
    // Repeats come as presses without releases between them: a release is a release.
    xcb_xkb_per_client_flags(c, static_cast<xcb_xkb_device_spec_t>(deviceId_),
                             XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                             XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0);
  }
}

// The keymap is read and compiled with the first key, not on the way to the first frame:
// it costs a few milliseconds, and a window may never be typed into.
void Keyboard::ensureKeymap() {
  // Set before trying, so there is one attempt whether it works or not.
  if (std::exchange(keymapLoaded_, true)) return;
  if (deviceId_ >= 0) loadKeymap();
  if (!state_) {
    // Once the core mapping is chosen it stays: with -1, Handle turns XKB's events down and never
    // builds a state_ beside it.
    deviceId_ = -1;
    loadCoreMapping();
  }
}

// Also run on every keymap change. Both objects are made before either is replaced, so keymap_ and
// state_ always belong together, and a failed reload leaves the old pair working. The new state
// comes from the device and so starts with the modifiers and layout in force now.
void Keyboard::loadKeymap() {
  xcb_connection_t* c = connection_.Get();
  std::unique_ptr<xkb_keymap, XkbKeymapDeleter> keymap(
      xkb_x11_keymap_new_from_device(context_.get(), c, deviceId_, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) return;  // keeps the one it has
  std::unique_ptr<xkb_state, XkbStateDeleter> state(
      xkb_x11_state_new_from_device(keymap.get(), c, deviceId_));
  if (!state) return;
  keymap_ = std::move(keymap);
  state_ = std::move(state);
}

// Waits for the server's reply. If none comes, coreKeysymsPerCode_ stays 0 and coreKeysym answers
// 0 for every key.
void Keyboard::loadCoreMapping() {
  xcb_connection_t* c = connection_.Get();
  const xcb_setup_t* setup = xcb_get_setup(c);
  coreFirstKeycode_ = setup->min_keycode;
  // Fits in a byte because the protocol's keycodes start at 8 or above: 8 to 255 makes 248.
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  Reply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr));
  if (!reply) return;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
  const int length = xcb_get_keyboard_mapping_keysyms_length(reply.get());
  coreKeysyms_.assign(keysyms, keysyms + length);
  coreKeysymsPerCode_ = reply->keysyms_per_keycode;
}

// The table is one row of keysyms per keycode. With a first keycode of 8 and 7 keysyms per code,
// keycode 38 in column 1 is at 30 * 7 + 1 = 211. 0 means no keysym.
std::uint32_t Keyboard::coreKeysym(xcb_keycode_t keycode, int column) const {
  if (coreKeysymsPerCode_ <= 0 || keycode < coreFirstKeycode_) return 0;
  const std::size_t at = static_cast<std::size_t>(keycode - coreFirstKeycode_) *
                             static_cast<std::size_t>(coreKeysymsPerCode_) +
                         static_cast<std::size_t>(column);
  // Without the test on the column, one past the row's end would read the next key's keysym.
  if (column >= coreKeysymsPerCode_ || at >= coreKeysyms_.size()) return 0;
  return coreKeysyms_[at];
}

bool Keyboard::Handle(const xcb_generic_event_t* event) {
  if (deviceId_ < 0 || event->response_type != connection_.Extension().XkbFirstEvent) {
    return false;
  }
  // True from here on, even for events that change nothing: they are XKB's, and no other handler
  // has a use for them.
  const auto* xkb = reinterpret_cast<const XkbEvent*>(event);
  // Before the keymap is read, its state and changes are in what is read then.
  if (xkb->deviceID != deviceId_ || !state_) return true;
  switch (xkb->xkbType) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY: {
      const auto* notify = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t*>(event);
      // Other changes to the keyboard, such as its geometry, leave the keycodes and so the keymap
      // as they are.
      if (notify->changed & XCB_XKB_NKN_DETAIL_KEYCODES) loadKeymap();
      break;
    }
    case XCB_XKB_MAP_NOTIFY:
      loadKeymap();
      break;
    case XCB_XKB_STATE_NOTIFY: {
      const auto* notify = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
      // The server sends the complete modifier and layout state, which replaces the old one. Key
      // presses are therefore not fed to state_ as well; Translate only reads it.
      xkb_state_update_mask(state_.get(), notify->baseMods, notify->latchedMods,
                            notify->lockedMods, static_cast<xkb_layout_index_t>(notify->baseGroup),
                            static_cast<xkb_layout_index_t>(notify->latchedGroup),
                            notify->lockedGroup);
      break;
    }
    default:
      break;
  }
  return true;
}

// The keysym a shortcut is known by: the key's own where it is Latin, else the same key's in
// the first layout of the keymap that is Latin there, else in a US layout (a keymap of Russian
// alone has none).
std::uint32_t Keyboard::latinKeysym(xkb_keycode_t keycode, xkb_keysym_t keysym) {
  // Undoes the case that Shift or Caps Lock gave: 'C' (0x43) becomes 'c' (0x63), so a shortcut has
  // one keysym either way.
  const xkb_keysym_t lower = xkb_keysym_to_lower(keysym);
  if (isLatin(lower)) return lower;
  const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap_.get(), keycode);
  for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
    const xkb_keysym_t* syms = nullptr;
    // Level 0 is the key without Shift. With Russian and US layouts, the key giving Cyrillic es
    // finds nothing in the first and 'c' in the second.
    if (xkb_keymap_key_get_syms_by_level(keymap_.get(), keycode, layout, 0, &syms) > 0 &&
        isLatin(syms[0])) {
      return syms[0];
    }
  }
  if (!std::exchange(latinKeymapTried_, true)) {
    // The lookup below uses the server's keycode in this keymap, so both must number the keys
    // alike; the evdev rules give the numbering usual on Linux.
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    latinKeymap_.reset(xkb_keymap_new_from_names(context_.get(), &names,
                                                 XKB_KEYMAP_COMPILE_NO_FLAGS));
  }
  if (latinKeymap_) {
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(latinKeymap_.get(), keycode, 0, 0, &syms) > 0 &&
        isLatin(syms[0])) {
      return syms[0];
    }
  }
  // Keys with no Latin keysym anywhere end here: Return goes through every step above and comes
  // back as 0xff0d.
  return lower;
}

std::optional<Key> Keyboard::Translate(const xcb_key_press_event_t* event, bool pressed) {
  ensureKeymap();
  const xcb_keycode_t keycode = event->detail;
  // Repeats of a key held since before the focus are dropped, and so is its release, which clears
  // the bit. The next press is the first to get through.
  if (heldBeforeFocus_.test(keycode)) {
    if (!pressed) heldBeforeFocus_.reset(keycode);
    return std::nullopt;
  }
  Key key;
  key.Pressed = pressed;
  key.Keycode = keycode;
  key.TimeMs = event->time;
  if (!state_) {
    key.Modifiers = coreModifiers(event->state);
    key.Keysym = coreKeysym(keycode, (event->state & kCoreShift) ? 1 : 0);
    // Many keys have nothing in the Shift column; they keep their plain keysym.
    if (key.Keysym == 0) key.Keysym = coreKeysym(keycode, 0);
    const std::uint32_t base = coreKeysym(keycode, 0);
    // Taken from the unshifted column, so Shift does not change which shortcut a key stands for.
    key.LatinKeysym = isLatin(xkb_keysym_to_lower(base)) ? xkb_keysym_to_lower(base) : base;
    std::array<char, 16> text{};
    // The count includes the closing NUL, so more than 1 means there is a character. Control
    // characters such as Backspace (0x08) and Delete (0x7f) are not text. The cast keeps the lead
    // bytes of UTF-8 sequences, negative where char is signed, from failing the test.
    if (xkb_keysym_to_utf8(key.Keysym, text.data(), text.size()) > 1 &&
        static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7f) {
      key.Text = text.data();
    }
    return key;
  }
  xkb_state* state = state_.get();
  key.Keysym = xkb_state_key_get_one_sym(state, keycode);
  key.LatinKeysym = latinKeysym(keycode, key.Keysym);
  struct ModName {
    const char* Name;
    std::uint32_t Bit;
  };
  for (const ModName mod : {ModName{XKB_MOD_NAME_SHIFT, kShift}, ModName{XKB_MOD_NAME_CTRL, kCtrl},
                            ModName{XKB_MOD_NAME_ALT, kAlt}, ModName{XKB_MOD_NAME_LOGO, kSuper},
                            ModName{XKB_MOD_NAME_CAPS, kCapsLock},
                            ModName{XKB_MOD_NAME_NUM, kNumLock}}) {
    // Effective covers held, latched and locked modifiers, so Caps Lock counts while it is on. The
    // result is -1 for a modifier the keymap lacks, hence the comparison with 0.
    if (xkb_state_mod_name_is_active(state, mod.Name, XKB_STATE_MODS_EFFECTIVE) > 0) {
      key.Modifiers |= mod.Bit;
    }
  }
  std::array<char, 64> text{};
  const int length = xkb_state_key_get_utf8(state, keycode, text.data(), text.size());
  // With Control held, xkbcommon turns letters into control characters: Ctrl+C gives 0x03, which
  // is no text.
  if (length > 0 && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7f) {
    // The length is what the whole text needs, without the NUL, and may exceed the buffer; 63 is
    // what fits in 64 bytes beside the NUL.
    key.Text.assign(text.data(), static_cast<std::size_t>(std::min<int>(length, 63)));
  }
  return key;
}

void Keyboard::FocusIn() {
  xcb_connection_t* c = connection_.Get();
  Reply<xcb_query_keymap_reply_t> held(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
  // Cleared before the reply is checked: if the query fails, no key is held back, and none stays
  // blocked from an earlier focus.
  heldBeforeFocus_.reset();
  if (!held) return;
  for (std::size_t byte = 0; byte < 32; ++byte) {
    for (std::size_t bit = 0; bit < 8; ++bit) {
      // One bit per keycode, lowest bit first: keycode 38 is bit 6 of byte 4. The 32 bytes fill
      // the 256 bits exactly.
      if (held->keys[byte] & (1u << bit)) heldBeforeFocus_.set(byte * 8 + bit);
    }
  }
}

}  // namespace vell::toolkit::platform::x11
