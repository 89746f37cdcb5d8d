// The window follows the desktop's light or dark preference, as the desktop portal publishes it.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

namespace vornhold::shell {

// The portal's "color-scheme" value (0 no preference, 1 prefer dark, 2 prefer light), or none when
// there is no session bus, no portal or no such setting within the time-out.
std::optional<std::uint32_t> read_color_scheme(int timeout_ms);

// Whether GTK should prefer its dark theme; none leaves GTK's own setting as it is.
std::optional<bool> prefers_dark(std::optional<std::uint32_t> color_scheme);

// Reads the portal and applies the preference to the default GTK settings.
void follow_desktop_theme();

}  // namespace vornhold::shell
