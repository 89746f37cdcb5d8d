// Whether a version named by the manifest is an update over the one the player has.
#pragma once

#include <optional>
#include <string_view>

namespace vornhold::manifest {

// True when `offered` should be installed over `installed` (none: nothing installed). Versions
// that parse as semantic versions (after one leading lowercase "v") never downgrade; texts that
// do not parse fall back to plain equality.
bool needs_update(std::string_view offered, std::optional<std::string_view> installed);

}  // namespace vornhold::manifest
