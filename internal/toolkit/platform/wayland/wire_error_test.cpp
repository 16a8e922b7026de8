// The compositor's error event found among the bytes waiting on a Wayland connection.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/toolkit/platform/wayland/wire_error.hpp"

namespace vell::toolkit::platform::wayland {
namespace {

void putWord(std::vector<unsigned char>& wire, std::uint32_t word) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&word);
  wire.insert(wire.end(), bytes, bytes + sizeof word);
}

// One message on the wire: object id, size << 16 | opcode, its words, then a string argument
// (its length with the NUL, its bytes padded to a word).
void put(std::vector<unsigned char>& wire, std::uint32_t object, std::uint16_t opcode,
         const std::vector<std::uint32_t>& args, const std::string& text = "") {
  const std::size_t textWords = text.empty() ? 0 : 1 + (text.size() + 4) / 4;
  putWord(wire, object);
  putWord(wire, static_cast<std::uint32_t>((8 + 4 * (args.size() + textWords)) << 16) | opcode);
  for (const std::uint32_t arg : args) putWord(wire, arg);
  if (textWords == 0) return;
  putWord(wire, static_cast<std::uint32_t>(text.size() + 1));
  wire.insert(wire.end(), text.begin(), text.end());
  wire.resize(wire.size() + 4 * (textWords - 1) - text.size(), 0);
}

TEST(ErrorEventIn, FindsTheErrorAfterOtherEventsAndOnlyInWholeMessages) {
  std::vector<unsigned char> wire;
  put(wire, 7, 0, {16});                      // a frame callback's done
  put(wire, 1, 1, {16});                      // wl_display.delete_id: the display, not an error
  put(wire, 1, 0, {18, 1}, "bad transform");  // wl_display.error
  EXPECT_EQ(ErrorEventIn(wire), "error 1 on object @18: bad transform");

  std::vector<unsigned char> cut(wire.begin(), wire.end() - 4);  // the error not all there yet
  EXPECT_EQ(ErrorEventIn(cut), "");

  std::vector<unsigned char> none;
  put(none, 7, 0, {16});
  EXPECT_EQ(ErrorEventIn(none), "");

  // Starting inside a message read in part: a size that cannot be is the end of the walk.
  std::vector<unsigned char> inside = {0, 0, 0, 0, 3, 0, 0, 0};
  inside.insert(inside.end(), wire.begin(), wire.end());
  EXPECT_EQ(ErrorEventIn(inside), "");
}

}  // namespace
}  // namespace vell::toolkit::platform::wayland
