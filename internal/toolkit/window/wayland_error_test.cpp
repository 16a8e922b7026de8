// The compositor's error event found among the bytes waiting on a Wayland connection.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "internal/toolkit/window/backends.hpp"

#if defined(SDL_VIDEO_DRIVER_WAYLAND)

namespace vell::toolkit::window::platform::wayland {
namespace {

// One message on the wire: object id, size << 16 | opcode, then its words.
void put(std::vector<unsigned char>& wire, std::uint32_t object, std::uint16_t opcode,
         const std::vector<std::uint32_t>& args, const std::string& text = "") {
  std::vector<std::uint32_t> words = args;
  if (!text.empty()) {
    words.push_back(static_cast<std::uint32_t>(text.size() + 1));
    std::vector<std::uint32_t> padded((text.size() + 4) / 4, 0);
    std::memcpy(padded.data(), text.data(), text.size());
    words.insert(words.end(), padded.begin(), padded.end());
  }
  const std::uint32_t header[2] = {object,
                                   static_cast<std::uint32_t>((8 + 4 * words.size()) << 16) | opcode};
  const auto* bytes = reinterpret_cast<const unsigned char*>(header);
  wire.insert(wire.end(), bytes, bytes + sizeof header);
  bytes = reinterpret_cast<const unsigned char*>(words.data());
  wire.insert(wire.end(), bytes, bytes + 4 * words.size());
}

TEST(ErrorEventIn, FindsTheErrorAfterOtherEventsAndOnlyInWholeMessages) {
  std::vector<unsigned char> wire;
  put(wire, 7, 0, {16});                     // a frame callback's done
  put(wire, 1, 1, {16});                     // wl_display.delete_id: the display, not an error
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
}  // namespace vell::toolkit::window::platform::wayland

#endif
