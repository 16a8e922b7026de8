// The desktop's dots per inch as an X display publishes them, read from the raw property
// bytes alone (no connection here): the XSETTINGS manager's Xft/DPI first, the root window's
// Xft.dpi resource next, and the scale either gives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vell::toolkit::platform::x11 {

// Xft/DPI from the bytes of an XSETTINGS manager's _XSETTINGS_SETTINGS property, in dots per
// inch (the property stores dpi × 1024). Nothing when the setting is absent, not an integer,
// not positive (-1 is the managers' "use the default"), or the data is malformed; never reads
// past the end of `property`.
std::optional<double> XsettingsDpi(std::span<const std::uint8_t> property);

// The value of Xft.dpi in a RESOURCE_MANAGER string, chosen among the lines that match it
// (Xft.dpi, Xft*dpi, *dpi, ?.dpi, the class names Program.Name...) by the resource manager's
// own precedence, the later of equal entries winning. Nothing when no line matches or the
// winning value is not a positive number.
std::optional<double> ResourceDpi(std::string_view resourceManager);

// Pixels per Dp for a display of `dpi`: dpi / 96, with dpi held to [48, 576]; 1 for NaN.
float ScaleForDpi(double dpi);

}  // namespace vell::toolkit::platform::x11
