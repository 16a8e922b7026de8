// XSETTINGS and X resource parsing for the display's dpi.
#include "internal/toolkit/platform/x11/settings.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace vell::toolkit::platform::x11 {
namespace {

// ---- XSETTINGS

// Reads the property's fields in its own byte order; every read checks what is left, and a
// failed read leaves the reader failed for good.
class SettingsReader {
 public:
  SettingsReader(std::span<const std::uint8_t> bytes, bool bigEndian)
      : bytes_(bytes), bigEndian_(bigEndian) {}

  bool Failed() const { return failed_; }

  std::uint32_t Card8() { return static_cast<std::uint32_t>(Unsigned(1)); }
  std::uint32_t Card16() { return static_cast<std::uint32_t>(Unsigned(2)); }
  std::uint32_t Card32() { return static_cast<std::uint32_t>(Unsigned(4)); }
  std::int32_t Int32() { return static_cast<std::int32_t>(Card32()); }

  // The next `length` bytes, then the padding that brings them to a multiple of four.
  std::string_view PaddedString(std::size_t length) {
    if (!Has(length)) return {};  // before the padding is added: a huge length cannot wrap
    const std::size_t padded = length + (4 - length % 4) % 4;
    if (!Has(padded)) return {};
    const std::string_view text(reinterpret_cast<const char*>(bytes_.data() + at_), length);
    at_ += padded;
    return text;
  }

  void Skip(std::size_t count) {
    if (Has(count)) at_ += count;
  }

 private:
  bool Has(std::size_t count) {
    if (failed_ || bytes_.size() - at_ < count) failed_ = true;
    return !failed_;
  }

  std::uint64_t Unsigned(std::size_t size) {
    if (!Has(size)) return 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t index = bigEndian_ ? i : size - 1 - i;
      value = (value << 8) | bytes_[at_ + index];
    }
    at_ += size;
    return value;
  }

  std::span<const std::uint8_t> bytes_;
  bool bigEndian_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

enum SettingType : std::uint32_t { kInteger = 0, kString = 1, kColour = 2 };
// X.h's byte order values, which the property's first byte uses.
constexpr std::uint8_t kLsbFirst = 0, kMsbFirst = 1;

// ---- resources

// One component of a resource line's name with the binding before it.
struct Component {
  bool Loose = false;  // '*' before it: any number of levels may come between
  std::string_view Text;
};

// How a line's components meet each level of the query, best first in each byte: whether the
// level is matched at all, by name, class or '?', and through a tight binding.
using Precedence = std::array<int, 2>;

// Xft asks for its defaults as XGetDefault(display, "Xft", "dpi") does.
constexpr std::array<std::string_view, 2> kQueryNames{"Xft", "dpi"};
constexpr std::array<std::string_view, 2> kQueryClasses{"Program", "Name"};

bool isComponentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '?';
}

// A line's name split at its bindings; nothing for a name the resource manager would not
// store (an empty component, a character outside a component's set, a trailing binding).
std::optional<std::vector<Component>> splitName(std::string_view name) {
  std::vector<Component> components;
  bool loose = false;
  bool bindingLast = false;
  std::size_t at = 0;
  while (at < name.size()) {
    if (name[at] == '.' || name[at] == '*') {
      loose = loose || name[at] == '*';
      bindingLast = true;
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < name.size() && isComponentChar(name[at])) ++at;
    if (at == start) return std::nullopt;
    components.push_back({loose, name.substr(start, at - start)});
    loose = false;
    bindingLast = false;
  }
  if (components.empty() || bindingLast) return std::nullopt;
  return components;
}

// The best way `components[from...]` matches the query's levels `level...`, if any, with
// `sofar` holding the precedence of the levels before.
std::optional<Precedence> bestMatch(const std::vector<Component>& components, std::size_t from,
                                    std::size_t level, Precedence sofar) {
  if (from == components.size()) {
    return level == kQueryNames.size() ? std::optional(sofar) : std::nullopt;
  }
  if (level == kQueryNames.size()) return std::nullopt;
  const Component& component = components[from];
  std::optional<Precedence> best;
  int kind = 0;
  if (component.Text == kQueryNames[level]) {
    kind = 3;
  } else if (component.Text == kQueryClasses[level]) {
    kind = 2;
  } else if (component.Text == "?") {
    kind = 1;
  }
  if (kind > 0) {
    Precedence here = sofar;
    here[level] = kind * 2 + (component.Loose ? 0 : 1);
    best = bestMatch(components, from + 1, level + 1, here);
  }
  if (component.Loose) {  // the level elided: ranks below any component that meets it
    Precedence skipped = sofar;
    skipped[level] = 0;
    const std::optional<Precedence> other = bestMatch(components, from, level + 1, skipped);
    if (other && (!best || *other > *best)) best = other;
  }
  return best;
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<double> positiveNumber(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value) || value <= 0) {
    return std::nullopt;
  }
  return value;
}

// The logical lines of a resource string: a backslash before a line feed joins two lines.
std::vector<std::string> logicalLines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
    } else if (text[i] == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

}  // namespace

std::optional<double> XsettingsDpi(std::span<const std::uint8_t> property) {
  if (property.empty() || (property[0] != kLsbFirst && property[0] != kMsbFirst)) {
    return std::nullopt;
  }
  SettingsReader reader(property, property[0] == kMsbFirst);
  reader.Skip(4);   // byte order and padding
  reader.Card32();  // serial
  const std::uint32_t count = reader.Card32();
  // Each setting takes at least 12 bytes, so a hostile count ends with the data.
  for (std::uint32_t i = 0; i < count && !reader.Failed(); ++i) {
    const std::uint32_t type = reader.Card8();
    reader.Skip(1);
    const std::string_view name = reader.PaddedString(reader.Card16());
    reader.Card32();  // last-change serial
    switch (type) {
      case kInteger: {
        const std::int32_t value = reader.Int32();
        if (!reader.Failed() && name == "Xft/DPI") {
          if (value <= 0) return std::nullopt;
          return value / 1024.0;
        }
        break;
      }
      case kString:
        reader.PaddedString(reader.Card32());
        break;
      case kColour:
        reader.Skip(8);  // red, green, blue, alpha
        break;
      default:  // a type of unknown size: nothing after it can be found
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<double> ResourceDpi(std::string_view resourceManager) {
  std::optional<Precedence> best;
  std::string bestValue;
  for (const std::string& line : logicalLines(resourceManager)) {
    const std::string_view text = trimmed(line);
    if (text.empty() || text.front() == '!' || text.front() == '#') continue;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) continue;
    const std::optional<std::vector<Component>> components =
        splitName(trimmed(text.substr(0, colon)));
    if (!components) continue;
    const std::optional<Precedence> match = bestMatch(*components, 0, 0, {0, 0});
    if (match && (!best || *match >= *best)) {
      best = match;
      bestValue = std::string(text.substr(colon + 1));
    }
  }
  if (!best) return std::nullopt;
  return positiveNumber(bestValue);
}

float ScaleForDpi(double dpi) {
  if (std::isnan(dpi)) return 1.0f;
  return static_cast<float>(std::clamp(dpi, 48.0, 576.0) / 96.0);
}

}  // namespace vell::toolkit::platform::x11
