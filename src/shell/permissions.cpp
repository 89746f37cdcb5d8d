#include "shell/permissions.hpp"

namespace vornhold::shell {

namespace {

// Depth-bounded, so that a set that names itself (directly or in a ring) cannot loop.
bool contains(const AppConfig& config, std::string_view granted, std::string_view wanted,
              int depth) {
  if (granted == wanted) return true;
  if (depth == 0) return false;
  for (const auto& set : config.sets) {
    if (set.name != granted) continue;
    for (auto member : set.members)
      if (contains(config, member, wanted, depth - 1)) return true;
  }
  return false;
}

}  // namespace

bool is_granted(const AppConfig& config, std::string_view window, std::string_view content,
                std::string_view set) {
  for (const auto& grant : config.grants) {
    if (grant.window != window || grant.content != content) continue;
    for (auto granted : grant.sets)
      if (contains(config, granted, set, 8)) return true;
  }
  return false;
}

}  // namespace vornhold::shell
