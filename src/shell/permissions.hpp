// The permission table of the configuration, asked whether a window may use a set of the shell's
// operations for the content it shows.
#pragma once

#include <string_view>

#include "shell/app_config.hpp"

namespace vornhold::shell {

// The kind of content of the launcher's own carried page files, as the table names it.
inline constexpr std::string_view local_content = "local";

// Whether some grant for `window` and `content` holds `set`, directly or through the sets that a
// granted set stands for.
bool is_granted(const AppConfig& config, std::string_view window, std::string_view content,
                std::string_view set);

}  // namespace vornhold::shell
