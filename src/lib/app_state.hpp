// The one shared application state. Start-up builds it before the shell exists and it lives until
// the process ends; command tasks reach it by reference. Lockers copy or overwrite fields and let
// go at once: no lock is held across a file operation, a request or a wait, nor both at a time.
#pragma once

#include <optional>
#include <string>

#include "lib/launcher_status.hpp"
#include "manifest/manifest.hpp"
#include "support/guarded.hpp"

namespace vornhold::lib {

struct AppState {
  // The start-up state: the built-in manifest URL, the given installed version, nothing cached.
  explicit AppState(std::optional<std::string> installed_client_version);

  const std::string manifest_url;
  support::Guarded<LauncherStatus> status;
  support::Guarded<std::optional<manifest::Manifest>> cached_manifest;
};

}  // namespace vornhold::lib
