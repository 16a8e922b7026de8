/*
 * Checks the dpi parsers and the scale computed from their result, on bytes and strings made in
 * memory, with no X server. A small builder writes XSETTINGS properties in either byte order,
 * including malformed ones whose count or lengths disagree with the data. The parser tests are
 * mostly tables of input and expected dpi, where an empty optional means that no usable value was
 * found. Inputs are also cut short at many sizes, to exercise the reader's bounds checks.
 */
#include "internal/toolkit/platform/x11/settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vell::toolkit::platform::x11 {
namespace {

enum class Order { Lsb, Msb };

// Builds _XSETTINGS_SETTINGS bytes field by field, as a manager writes them.
class SettingsBytes {
 public:
  // The first byte gives the byte order and three bytes of padding follow. `count` is written as
  // given and never compared with the settings added later, so a case can claim too few or too
  // many.
  explicit SettingsBytes(Order order, std::uint32_t count) : order_(order) {
    bytes_ = {static_cast<std::uint8_t>(order == Order::Msb ? 1 : 0), 0, 0, 0};
    Card32(7);  // serial
    Card32(count);
  }

  SettingsBytes& Integer(const std::string& name, std::int32_t value) {
    Header(0, name);
    Card32(static_cast<std::uint32_t>(value));
    return *this;
  }
  SettingsBytes& String(const std::string& name, const std::string& value) {
    Header(1, name);
    Card32(static_cast<std::uint32_t>(value.size()));
    Padded(value);
    return *this;
  }
  SettingsBytes& Colour(const std::string& name) {
    Header(2, name);
    // Four 16-bit channels make the 8 bytes the parser skips for a colour.
    for (int i = 0; i < 4; ++i) Card16(0xffff);
    return *this;
  }
  // A header that claims a name of `length` bytes, and nothing after it.
  SettingsBytes& HostileName(std::uint16_t length) {
    // Type 0 is an integer setting, so the claimed name length is the first thing here that the
    // data cannot satisfy.
    bytes_.push_back(0);
    bytes_.push_back(0);
    Card16(length);
    return *this;
  }
  // Appended untouched: the bytes ignore order_, so a case must spell out its own byte order and
  // padding.
  SettingsBytes& Raw(std::vector<std::uint8_t> raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }

  std::vector<std::uint8_t> Bytes() const { return bytes_; }
  // `drop` must not exceed the bytes written so far, or the end iterator would fall before the
  // beginning.
  std::vector<std::uint8_t> Truncated(std::size_t drop) const {
    return {bytes_.begin(), bytes_.end() - static_cast<std::ptrdiff_t>(drop)};
  }

 private:
  void Header(std::uint8_t type, const std::string& name) {
    bytes_.push_back(type);
    bytes_.push_back(0);
    Card16(static_cast<std::uint16_t>(name.size()));
    Padded(name);
    Card32(3);  // last-change serial
  }
  // Pads the whole buffer, not the text alone. That comes to the same thing while each string
  // starts on a multiple of four: "Xft/DPI" has 7 bytes and gets one zero.
  void Padded(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  void Card16(std::uint16_t value) { Unsigned(value, 2); }
  void Card32(std::uint32_t value) { Unsigned(value, 4); }
  void Unsigned(std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
      // For the 16-bit value 0x0102, Msb shifts by 8 and then 0, giving 01 02; Lsb shifts by 0 and
      // then 8, giving 02 01.
      const int shift = order_ == Order::Msb ? 8 * (size - 1 - i) : 8 * i;
      bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }

  Order order_;
  std::vector<std::uint8_t> bytes_;
};

struct XsettingsCase {
  const char* Name;
  std::vector<std::uint8_t> Bytes;
  std::optional<double> Want;
};

TEST(XsettingsDpi, ReadsXftDpiAndRejectsWhatIsNotThere) {
  // Xft/DPI comes last, so the parser finds it only by stepping over strings, an integer and a
  // colour with exactly the right sizes. 147456 / 1024 is 144.
  const auto full = [](Order order) {
    return SettingsBytes(order, 5)
        .String("Net/ThemeName", "Adwaita")  // 7 bytes: padded
        .Integer("Gtk/CursorThemeSize", 24)
        .Colour("Gtk/Colour")
        .String("Gtk/FontName", "Sans 10")
        .Integer("Xft/DPI", 147456);
  };
  // Truncated(9) removes the 4-byte value, the 4-byte serial and the name's padding byte, so the
  // name's text is whole but its padding is not. A count of 0xffffffff still gives 96 when the
  // setting is there, because the parser returns on finding it; without it, the first failed read
  // ends the loop.
  const std::vector<XsettingsCase> cases = {
      {"little endian, alone", SettingsBytes(Order::Lsb, 1).Integer("Xft/DPI", 98304).Bytes(), 96},
      {"big endian, alone", SettingsBytes(Order::Msb, 1).Integer("Xft/DPI", 98304).Bytes(), 96},
      {"fractional", SettingsBytes(Order::Lsb, 1).Integer("Xft/DPI", 123 * 1024 + 512).Bytes(),
       123.5},
      {"after others, little endian", full(Order::Lsb).Bytes(), 144},
      {"after others, big endian", full(Order::Msb).Bytes(), 144},
      {"absent",
       SettingsBytes(Order::Lsb, 2).Integer("Xft/Hinting", 1).String("Xft/RGBA", "rgb").Bytes(),
       std::nullopt},
      {"a string of that name", SettingsBytes(Order::Lsb, 1).String("Xft/DPI", "96").Bytes(),
       std::nullopt},
      {"a name that only starts alike",
       SettingsBytes(Order::Lsb, 1).Integer("Xft/DPIx", 98304).Bytes(), std::nullopt},
      {"the default marker -1", SettingsBytes(Order::Lsb, 1).Integer("Xft/DPI", -1).Bytes(),
       std::nullopt},
      {"zero", SettingsBytes(Order::Msb, 1).Integer("Xft/DPI", 0).Bytes(), std::nullopt},
      {"count short of the setting", SettingsBytes(Order::Lsb, 0).Integer("Xft/DPI", 98304).Bytes(),
       std::nullopt},
      {"value cut off", full(Order::Lsb).Truncated(1), std::nullopt},
      {"name cut off", full(Order::Msb).Truncated(9), std::nullopt},
      {"huge count", SettingsBytes(Order::Lsb, 0xffffffff).Integer("Xft/DPI", 98304).Bytes(), 96},
      {"huge count, nothing there", SettingsBytes(Order::Msb, 0xffffffff).Bytes(), std::nullopt},
      {"hostile name length", SettingsBytes(Order::Lsb, 2).HostileName(0xffff).Bytes(),
       std::nullopt},
      {"string longer than the data",
       SettingsBytes(Order::Lsb, 2)
           .Raw({1, 0, 1, 0, 'a', 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff})
           .Integer("Xft/DPI", 98304)
           .Bytes(),
       std::nullopt},
      {"unknown setting type before it",
       SettingsBytes(Order::Lsb, 2)
           .Raw({9, 0, 1, 0, 'a', 0, 0, 0, 0, 0, 0, 0})
           .Integer("Xft/DPI", 98304)
           .Bytes(),
       std::nullopt},
      {"bad byte order", {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
      {"header only, cut", {0, 0, 0, 0, 1, 0}, std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const XsettingsCase& c : cases) {
    // A copy of exactly the case's size, so ASan sees any read past its end.
    const std::vector<std::uint8_t> bytes = c.Bytes;
    // Exact comparison works because dividing by 1024 loses nothing in a double: 126464 / 1024 is
    // exactly 123.5.
    EXPECT_EQ(XsettingsDpi(bytes), c.Want) << c.Name;
  }
}

// Xft/DPI is the last setting, so any shorter prefix lacks at least one byte of its value and must
// give nothing. Adding a setting after it would break that expectation for the longest prefixes.
TEST(XsettingsDpi, NoPrefixOfAValidPropertyReadsPastItsEnd) {
  const std::vector<std::uint8_t> full = SettingsBytes(Order::Msb, 3)
                                             .String("Net/ThemeName", "Adwaita")
                                             .Colour("Gtk/Colour")
                                             .Integer("Xft/DPI", 98304)
                                             .Bytes();
  for (std::size_t size = 0; size < full.size(); ++size) {
    const std::vector<std::uint8_t> prefix(full.begin(),
                                           full.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(XsettingsDpi(prefix), std::nullopt) << size << " bytes";
  }
  // Shows that the property is valid when whole, so the empty results above come from the cuts
  // alone.
  EXPECT_EQ(XsettingsDpi(full), 96);
}

// The resource string doubles as the failure label, so there is no separate name.
struct ResourceCase {
  const char* Resources;
  std::optional<double> Want;
};

TEST(ResourceDpi, MatchesXftDpiAsTheResourceManagerWould) {
  // Precedence compares the first level before the second. Xft.dpi scores {7, 7}, Xft*dpi {7, 6},
  // Program.dpi {5, 7}, ?.dpi {3, 7} and *dpi {0, 6}, which gives the winners below. Only the
  // winner's value is parsed: "large" does no harm on a losing line, but on the winning one it
  // yields nothing rather than falling back to the next match.
  const std::vector<ResourceCase> cases = {
      {"Xft.dpi:\t120\n", 120},
      {"Xft.dpi: 96", 96},
      {"  Xft.dpi  :   144.5  \r\n", 144.5},
      {"Xft.antialias:\t1\nXft.hinting:\t1\nXft.dpi:\t192\nXcursor.size:\t24\n", 192},
      {"*dpi:\t110\n", 110},
      {"Xft*dpi:\t110\n", 110},
      {"?.dpi:\t110\n", 110},
      {"Program.Name:\t110\n", 110},
      {".Xft.dpi:\t110\n", 110},
      {"Xft.Dpi:\t110\n", std::nullopt},    // a class, not the class Xft asks with
      {"xft.dpi:\t110\n", std::nullopt},    // names are case sensitive
      {"Xft.dpi.x:\t110\n", std::nullopt},  // a longer name
      {"Foo.Xft.dpi:\t110\n", std::nullopt},
      {"*Xft.dpi:\t110\n", 110},
      {"Xft.dpiX:\t110\n", std::nullopt},
      // Precedence: the more specific line wins whatever their order; the later of equals.
      {"Xft.dpi:\t120\n*dpi:\t200\n", 120},
      {"*dpi:\t200\nXft*dpi:\t150\n", 150},
      {"Xft*dpi:\t150\nXft.dpi:\t120\n", 120},
      {"?.dpi:\t150\nProgram.dpi:\t130\nXft.dpi:\t120\n", 120},
      {"Xft.dpi:\t150\nXft.dpi:\t120\n", 120},
      {"Xft.dpi:\t120\n*dpi:\tlarge\n", 120},
      {"Xft.dpi:\tlarge\n*dpi:\t120\n", std::nullopt},  // the winner is not a number
      // Comments, directives, continuations, lines that are not resources.
      {"! Xft.dpi:\t300\nXft.dpi:\t120\n", 120},
      {"#define X 1\nXft.dpi:\t120\n", 120},
      {"Xft.\\\ndpi:\t120\n", 120},
      {"no colon here\nXft.dpi:\t120\n", 120},
      {"Xft dpi:\t120\n", std::nullopt},
      {"Xft.dpi.:\t120\n", std::nullopt},
      {"", std::nullopt},
      {"Xcursor.size:\t24\n", std::nullopt},
      // Values that are not dpi.
      {"Xft.dpi:\t\n", std::nullopt},
      {"Xft.dpi:\tninety-six\n", std::nullopt},
      {"Xft.dpi:\t96dpi\n", std::nullopt},
      {"Xft.dpi:\t-96\n", std::nullopt},
      {"Xft.dpi:\t0\n", std::nullopt},
      {"Xft.dpi:\tnan\n", std::nullopt},
      {"Xft.dpi:\tinf\n", std::nullopt},
      {"Xft.dpi:\t1e999\n", std::nullopt},
  };
  for (const ResourceCase& c : cases) {
    EXPECT_EQ(ResourceDpi(c.Resources), c.Want) << c.Resources;
  }
}

TEST(ResourceDpi, BytesThatAreNotTextDoNotMatch) {
  // A NUL or a byte above 0x7f is no component character, so these names are rejected whole, even
  // where "Xft.dpi" or "*dpi" is part of them.
  const char bytes[] = "Xft.dpi\0:\t120\n\xff\xfe*dpi\x80:\t130\n\0\x01:\x02";
  // The explicit size keeps the embedded NULs, where a view made from the pointer alone would stop
  // at the first; the 1 taken off is the literal's own terminator.
  const std::string_view garbage(bytes, sizeof bytes - 1);
  EXPECT_EQ(ResourceDpi(garbage), std::nullopt);
}

TEST(ScaleForDpi, DividesBy96WithinTheClamp) {
  // Values outside 48 to 576 take the nearer bound: 10 gives 48 / 96 = 0.5 and 10000 gives 576 /
  // 96 = 6. The infinities clamp the same way, but NaN compares false with both bounds and needs
  // its own answer, 1.
  const std::vector<std::pair<double, float>> cases = {
      {96, 1.0f}, {144, 1.5f}, {192, 2.0f},   {120, 1.25f},     {48, 0.5f},        {10, 0.5f},
      {-5, 0.5f}, {576, 6.0f}, {10000, 6.0f}, {INFINITY, 6.0f}, {-INFINITY, 0.5f}, {NAN, 1.0f},
  };
  for (const auto& [dpi, want] : cases) {
    EXPECT_FLOAT_EQ(ScaleForDpi(dpi), want) << dpi;
  }
}

}  // namespace
}  // namespace vell::toolkit::platform::x11
