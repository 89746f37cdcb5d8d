/*
 * Finds a window of the built-in configuration by exact label, or null.
 */
#include "shell/app_config.hpp"

namespace vornhold::shell {

const WindowConfig* find_window(const AppConfig& config, std::string_view label) {
  for (const auto& window : config.windows)
    if (window.label == label) return &window;
  return nullptr;
}

}  // namespace vornhold::shell
