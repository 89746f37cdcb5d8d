// Files carried inside the program, produced at build time from the page, the icon and the
// bridge script; nothing here is read from disk at run time.
#pragma once

#include <span>
#include <string_view>

namespace vornhold::shell::embedded {

struct Blob {
  std::string_view name;
  std::span<const unsigned char> bytes;
};

// The page files, Brotli-compressed, keyed by their path under the page's origin ("/index.html").
std::span<const Blob> page_files();

// "window_icon" (32x32 RGBA pixels, rows top to bottom) and "bridge.js" (the injected script).
std::span<const Blob> shell_resources();

}  // namespace vornhold::shell::embedded
