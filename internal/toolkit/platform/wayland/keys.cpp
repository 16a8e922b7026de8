// Keys through xkbcommon, and the wl_keyboard that brings them.
#include "internal/toolkit/platform/wayland/keys.hpp"

#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace vell::toolkit::platform::wayland {
namespace {

// Raw key codes from the compositor become Key events for the sink. Keyboard's static listener
// callbacks recover the object from their data pointer and feed the keymap and modifier masks to
// KeyTranslator, whose xkb state is the only basis for translation. Each press or release is
// translated once on arrival; a held key arms a timer that translates the same code again at every
// expiry. A keymap has to arrive first, as without one no key yields an event.
constexpr std::uint32_t kXkbOffset = 8;  // xkb key codes are evdev's plus 8

// The layout whose Q key types a Latin letter; XKB_LAYOUT_INVALID when none does.
xkb_layout_index_t firstLatinLayout(xkb_keymap* keymap) {
  // Q is evdev code 16, so xkb code 24. A French layout counts as Latin too: its Q key types a.
  constexpr xkb_keycode_t kKeyQ = 16 + kXkbOffset;
  for (xkb_layout_index_t layout = 0; layout < xkb_keymap_num_layouts(keymap); ++layout) {
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap, kKeyQ, layout, 0, &syms) >= 1 &&
        syms[0] >= XKB_KEY_a && syms[0] <= XKB_KEY_z) {
      return layout;
    }
  }
  return XKB_LAYOUT_INVALID;
}

}  // namespace

KeyTranslator::KeyTranslator() : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

// Released from the dependent object down: the state refers to the keymap, the keymap to the
// context.
KeyTranslator::~KeyTranslator() {
  if (state_ != nullptr) xkb_state_unref(state_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  if (context_ != nullptr) xkb_context_unref(context_);
}

bool KeyTranslator::SetKeymap(std::string_view text) {
  if (context_ == nullptr) return false;
  xkb_keymap* keymap = xkb_keymap_new_from_buffer(
      context_, text.data(), text.size(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) return false;
  adopt(keymap);
  return true;
}

bool KeyTranslator::SetKeymapFromNames(const char* layouts) {
  if (context_ == nullptr) return false;
  const xkb_rule_names names{"evdev", "pc105", layouts, "", ""};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) return false;
  adopt(keymap);
  return true;
}

// Takes over the caller's reference to the keymap. The new state is made before the old pair is
// released, and it starts with no modifiers and the first layout until SetModifiers runs.
void KeyTranslator::adopt(xkb_keymap* keymap) {
  xkb_state* state = xkb_state_new(keymap);
  if (state == nullptr) {
    xkb_keymap_unref(keymap);
    return;
  }
  if (state_ != nullptr) xkb_state_unref(state_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  state_ = state;
  latinLayout_ = firstLatinLayout(keymap);
}

void KeyTranslator::SetModifiers(std::uint32_t depressed, std::uint32_t latched,
                                 std::uint32_t locked, std::uint32_t group) {
  // The group goes in as the locked layout, the other two layout parts staying 0. These masks are
  // the only thing that changes the state; Translate never feeds key presses into it.
  if (state_ != nullptr) xkb_state_update_mask(state_, depressed, latched, locked, 0, 0, group);
}

std::optional<Key> KeyTranslator::Translate(std::uint32_t evdevCode, bool pressed,
                                            std::uint32_t timeMs) const {
  if (state_ == nullptr) return std::nullopt;
  const xkb_keycode_t code = evdevCode + kXkbOffset;
  Key key;
  key.Pressed = pressed;
  key.Keycode = code;
  key.TimeMs = timeMs;
  key.Keysym = xkb_state_key_get_one_sym(state_, code);
  key.LatinKeysym = key.Keysym;
  if (latinLayout_ != XKB_LAYOUT_INVALID) {
    const xkb_keysym_t* syms = nullptr;
    // Level 0 ignores Shift: Shift+Q under "us" has Keysym Q but LatinKeysym q. A key without
    // exactly one symbol there keeps its own keysym.
    if (xkb_keymap_key_get_syms_by_level(keymap_, code, latinLayout_, 0, &syms) == 1) {
      key.LatinKeysym = syms[0];
    }
  }
  struct Bit {
    const char* Name;
    Modifier Flag;
  };
  for (const Bit bit : {Bit{XKB_MOD_NAME_SHIFT, kShift}, Bit{XKB_MOD_NAME_CTRL, kCtrl},
                        Bit{XKB_MOD_NAME_ALT, kAlt}, Bit{XKB_MOD_NAME_LOGO, kSuper},
                        Bit{XKB_MOD_NAME_CAPS, kCapsLock}, Bit{XKB_MOD_NAME_NUM, kNumLock}}) {
    // A keymap that lacks the modifier gives -1, which counts as not held.
    if (xkb_state_mod_name_is_active(state_, bit.Name, XKB_STATE_MODS_EFFECTIVE) > 0) {
      key.Modifiers |= bit.Flag;
    }
  }
  if (pressed) {
    char utf8[64];
    // The first byte is compared as unsigned below: й starts with 0xD0, which a signed char would
    // make negative and so drop.
    const int length = xkb_state_key_get_utf8(state_, code, utf8, sizeof utf8);
    // Control characters (Ctrl+Q gives U+0011) type nothing.
    if (length > 0 && static_cast<unsigned char>(utf8[0]) >= 0x20 && utf8[0] != 0x7f) {
      key.Text.assign(utf8, static_cast<std::size_t>(length));
    }
  }
  return key;
}

bool KeyTranslator::Repeats(std::uint32_t evdevCode) const {
  return keymap_ != nullptr && xkb_keymap_key_repeats(keymap_, evdevCode + kXkbOffset) == 1;
}

// The timer callback captures this, so the destructor has to unregister it and the connection must
// outlive the keyboard. If no timer can be created, keys still arrive but none repeats.
Keyboard::Keyboard(Connection& connection, std::function<void(Event)> sink)
    : connection_(connection),
      sink_(std::move(sink)),
      repeatTimer_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {
  if (repeatTimer_) connection_.WatchTimer(repeatTimer_.Get(), [this] { repeatDue(); });
}

Keyboard::~Keyboard() {
  if (repeatTimer_) connection_.WatchTimer(-1, {});
}

void Keyboard::startRepeat(std::uint32_t evdevCode, std::uint32_t timeMs) {
  // The rate check also guards the division below.
  if (!repeatTimer_ || repeatRate_ <= 0 || !translator_.Repeats(evdevCode)) return;
  repeating_ = evdevCode;
  repeatTimeMs_ = timeMs + static_cast<std::uint32_t>(repeatDelayMs_);
  // At 25 presses a second this is 40,000,000 ns. Seconds are split off below because tv_nsec must
  // stay under one second, which matters at a rate of 1.
  const long intervalNs = 1'000'000'000L / repeatRate_;
  itimerspec when{};
  when.it_value = {repeatDelayMs_ / 1000, (repeatDelayMs_ % 1000) * 1'000'000L};
  when.it_interval = {intervalNs / 1'000'000'000L, intervalNs % 1'000'000'000L};
  timerfd_settime(repeatTimer_.Get(), 0, &when, nullptr);
}

void Keyboard::stopRepeat() {
  if (!repeating_) return;
  repeating_.reset();
  // A zero it_value disarms the timer.
  const itimerspec never{};
  timerfd_settime(repeatTimer_.Get(), 0, &never, nullptr);
}

// One press for each interval gone by since the last, as a held key types.
void Keyboard::repeatDue() {
  std::uint64_t expirations = 0;
  // The timer is non-blocking, so a wake with nothing expired fails here instead of hanging.
  if (read(repeatTimer_.Get(), &expirations, sizeof expirations) != sizeof expirations) return;
  if (!repeating_) return;
  // Not zero while a key repeats, since repeatInfo stops the repeat when it sets the rate to 0.
  // Whole milliseconds: a rate of 30 gives 33.
  const std::uint32_t intervalMs = 1000 / static_cast<std::uint32_t>(repeatRate_);
  for (std::uint64_t i = 0; i < expirations; ++i) {
    // Translated afresh each time, so a modifier changed during the hold shows in the next press.
    std::optional<Key> event = translator_.Translate(*repeating_, true, repeatTimeMs_);
    repeatTimeMs_ += intervalMs;
    if (event) sink_(std::move(*event));
  }
}

void Keyboard::Attach(wl_keyboard* keyboard) {
  stopRepeat();
  if (keyboard == nullptr) return;
  // Static because libwayland keeps the pointer; the order must match the fields of
  // wl_keyboard_listener.
  static constexpr wl_keyboard_listener listener = {keymap, enter,     leave,
                                                    key,    modifiers, repeatInfo};
  wl_keyboard_add_listener(keyboard, &listener, this);
}

// The keymap comes as a file the compositor shares; it is mapped read-only and private, as
// a shared keymap may be mapped by every client at once.
void Keyboard::keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                      std::uint32_t size) {
  const UniqueFd owned(fd);
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) return;
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, owned.Get(), 0);
  if (text == MAP_FAILED) return;
  // The text ends with a NUL that the compiler is not to see.
  const char* chars = static_cast<const char*>(text);
  auto* self = static_cast<Keyboard*>(data);
  // The held code could mean another key under the new keymap.
  self->stopRepeat();
  self->translator_.SetKeymap(std::string_view(chars, strnlen(chars, size)));
  munmap(text, size);
}

// Keys already held when the keyboard enters were pressed elsewhere: not reported.
void Keyboard::enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void Keyboard::leave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
  static_cast<Keyboard*>(data)->stopRepeat();
}

void Keyboard::key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t timeMs,
                   std::uint32_t code, std::uint32_t state) {
  auto* self = static_cast<Keyboard*>(data);
  const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
  std::optional<Key> event = self->translator_.Translate(code, pressed, timeMs);
  if (pressed) {
    // Any new press ends the previous repeat, even one that does not repeat itself, such as Shift.
    // Releasing a different key leaves the repeat running.
    self->stopRepeat();
    self->startRepeat(code, timeMs);
  } else if (self->repeating_ == code) {
    self->stopRepeat();
  }
  if (event) self->sink_(std::move(*event));
}

void Keyboard::modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                         std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
  static_cast<Keyboard*>(data)->translator_.SetModifiers(depressed, latched, locked, group);
}

// A rate of 0 turns repeating off.
void Keyboard::repeatInfo(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
  auto* self = static_cast<Keyboard*>(data);
  // The cap of 1000 keeps repeatDue's interval at 1 ms or more.
  self->repeatRate_ = rate > 0 ? std::min(rate, 1000) : 0;
  // A delay of 0 would disarm the timer instead of firing at once.
  self->repeatDelayMs_ = std::max(delay, 1);
  if (self->repeatRate_ == 0) self->stopRepeat();
}

}  // namespace vell::toolkit::platform::wayland
