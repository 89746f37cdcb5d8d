// The status record that the page reads with get_status, and the snapshot that copies it.
#pragma once

#include <optional>
#include <string>

#include "lib/version.hpp"
#include "support/json/json.hpp"

namespace vornhold::lib {

struct AppState;

struct LauncherStatus {
  std::string launcher_version{kLauncherVersion};
  std::string build_version{kLauncherVersion};
  std::optional<std::string> manifest_version;  // the client version of the last verified manifest
  std::optional<std::string> installed_client_version;
  std::optional<std::string> last_check;    // RFC 3339, UTC
  std::optional<std::string> generated_at;  // as the manifest gave it
  bool playable = false;
  bool operator==(const LauncherStatus&) const = default;
};

// An independent copy of the record with the built-in build version and a freshly computed
// `playable`. A poisoned record is ignored in favour of the start-up values; this never fails.
LauncherStatus status_snapshot(AppState& state);

// The get_status reply: the seven members in record order, null for an absent text.
json::Value status_json(const LauncherStatus& status);

}  // namespace vornhold::lib
