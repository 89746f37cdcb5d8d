// The outcome of one update check: the check_for_updates reply and the tail of its log line.
#pragma once

#include <optional>
#include <string>

namespace vornhold::lib {

struct UpdateCheck {
  bool launcher_update_available = false;
  bool client_update_available = false;
  std::optional<std::string> target_launcher_version;
  std::optional<std::string> target_client_version;
  bool operator==(const UpdateCheck&) const = default;
};

}  // namespace vornhold::lib
