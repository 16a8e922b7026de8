// Keys through xkbcommon: the keysym a layout gives, the Latin keysym that shortcuts go by,
// modifiers, text, and keys that come before any keymap.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "internal/toolkit/platform/wayland/keys.hpp"

namespace vell::toolkit::platform::wayland {
namespace {

constexpr std::uint32_t kKeyQ = 16, kKeyLeftCtrl = 29;  // evdev codes

TEST(KeyTranslator, KeysBeforeAnyKeymapAreDropped) {
  KeyTranslator keys;
  EXPECT_FALSE(keys.Translate(kKeyQ, true, 0));
  keys.SetModifiers(4, 0, 0, 0);  // no state to change: no crash
  EXPECT_FALSE(keys.SetKeymap("not a keymap"));
  EXPECT_FALSE(keys.HasKeymap());
}

struct LayoutCase {
  const char* Layouts;
  std::uint32_t Group;
  std::uint32_t Keysym, LatinKeysym;
  const char* Text;
};

class LatinKeysym : public ::testing::TestWithParam<LayoutCase> {};

// The Q key under each layout: the active layout's keysym and text, and the first Latin
// layout's keysym; a keymap with no Latin layout gives its own.
TEST_P(LatinKeysym, IsTheSameKeyInTheFirstLatinLayout) {
  const LayoutCase& c = GetParam();
  KeyTranslator keys;
  ASSERT_TRUE(keys.SetKeymapFromNames(c.Layouts));
  keys.SetModifiers(0, 0, 0, c.Group);
  const std::optional<Key> key = keys.Translate(kKeyQ, true, 42);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->Keysym, c.Keysym);
  EXPECT_EQ(key->LatinKeysym, c.LatinKeysym);
  EXPECT_EQ(key->Text, c.Text);
  EXPECT_EQ(key->Keycode, kKeyQ + 8);
  EXPECT_EQ(key->TimeMs, 42u);
  EXPECT_TRUE(key->Pressed);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LatinKeysym,
    ::testing::Values(LayoutCase{"us", 0, XKB_KEY_q, XKB_KEY_q, "q"},
                      LayoutCase{"ru,us", 0, XKB_KEY_Cyrillic_shorti, XKB_KEY_q, "й"},
                      LayoutCase{"us,ru", 1, XKB_KEY_Cyrillic_shorti, XKB_KEY_q, "й"},
                      LayoutCase{"fr", 0, XKB_KEY_a, XKB_KEY_a, "a"},
                      LayoutCase{"ru", 0, XKB_KEY_Cyrillic_shorti, XKB_KEY_Cyrillic_shorti, "й"}));

TEST(KeyTranslator, CtrlIsReportedAndTypesNoControlCharacter) {
  KeyTranslator keys;
  ASSERT_TRUE(keys.SetKeymapFromNames("ru,us"));
  // What the compositor sends once Ctrl is held: the keymap's Control modifier bit.
  const std::optional<Key> ctrl = keys.Translate(kKeyLeftCtrl, true, 0);
  ASSERT_TRUE(ctrl);
  EXPECT_EQ(ctrl->Keysym, static_cast<std::uint32_t>(XKB_KEY_Control_L));
  keys.SetModifiers(1u << 2, 0, 0, 0);
  const std::optional<Key> q = keys.Translate(kKeyQ, true, 0);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->Modifiers, static_cast<std::uint32_t>(kCtrl));
  EXPECT_EQ(q->LatinKeysym, static_cast<std::uint32_t>(XKB_KEY_q));
  EXPECT_EQ(q->Text, "");
  const std::optional<Key> released = keys.Translate(kKeyQ, false, 0);
  ASSERT_TRUE(released);
  EXPECT_FALSE(released->Pressed);
  EXPECT_EQ(released->Text, "");
}

TEST(KeyTranslator, LettersRepeatAndModifiersDoNot) {
  KeyTranslator keys;
  EXPECT_FALSE(keys.Repeats(kKeyQ));  // no keymap yet
  ASSERT_TRUE(keys.SetKeymapFromNames("us"));
  EXPECT_TRUE(keys.Repeats(kKeyQ));
  EXPECT_FALSE(keys.Repeats(kKeyLeftCtrl));
}

}  // namespace
}  // namespace vell::toolkit::platform::wayland
