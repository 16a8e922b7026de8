// Fuzzes the X display's settings parsers with bytes another client could set: the whole
// input as an _XSETTINGS_SETTINGS property, and as a RESOURCE_MANAGER string. Either gives no
// dpi or a positive, finite one, and its scale stays in the clamp.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "internal/toolkit/platform/x11/settings.hpp"

namespace {

namespace x11 = vell::toolkit::platform::x11;

void require(bool ok) {
  if (!ok) std::abort();
}

void checkDpi(std::optional<double> dpi) {
  if (!dpi) return;
  require(std::isfinite(*dpi) && *dpi > 0);
  const float scale = x11::ScaleForDpi(*dpi);
  require(scale >= 0.5f && scale <= 6.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<double> fromSettings = x11::XsettingsDpi(std::span(data, size));
  checkDpi(fromSettings);
  // Whole 1/1024ths of an inch, as the property stores them.
  if (fromSettings) require(std::floor(*fromSettings * 1024) == *fromSettings * 1024);
  checkDpi(x11::ResourceDpi(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
