// The window icon the program carries: 32x32 RGBA pixels.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace vornhold::shell {

inline constexpr int window_icon_size = 32;

// A new image of the carried pixels (the caller owns it), or null if the build carried none.
GdkPixbuf* new_window_icon();

}  // namespace vornhold::shell
