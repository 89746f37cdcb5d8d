/*
 * Finds the embedded blob named window_icon and wraps its bytes, without copying them, as a 32x32
 * RGBA pixbuf.
 */
#include "shell/window_icon.hpp"

#include "shell/embedded.hpp"

namespace vornhold::shell {

GdkPixbuf* new_window_icon() {
  constexpr int stride = window_icon_size * 4;
  for (const auto& blob : embedded::shell_resources()) {
    if (blob.name != "window_icon") continue;
    // Exactly 32 * 4 * 32 = 4096 bytes are needed; a blob of any other size gives null instead of
    // an image.
    if (blob.bytes.size() != static_cast<std::size_t>(stride * window_icon_size)) return nullptr;
    GBytes* pixels = g_bytes_new_static(blob.bytes.data(), blob.bytes.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8,
                                                window_icon_size, window_icon_size, stride);
    g_bytes_unref(pixels);
    return icon;
  }
  return nullptr;
}

}  // namespace vornhold::shell
