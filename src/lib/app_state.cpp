/*
 * Builds the start-up state: the manifest URL from the build settings, a launcher status holding
 * just the installed client version, and no cached manifest.
 */
#include "lib/app_state.hpp"

#include <utility>

#include "build_settings.hpp"

namespace vornhold::lib {

namespace {

// Every other status field keeps its default; an empty optional means no installed client.
LauncherStatus start_up_status(std::optional<std::string> installed_client_version) {
  LauncherStatus status;
  status.installed_client_version = std::move(installed_client_version);
  return status;
}

}  // namespace

AppState::AppState(std::optional<std::string> installed_client_version)
    : manifest_url(build::manifest_url),
      status(start_up_status(std::move(installed_client_version))),
      cached_manifest(std::nullopt) {}

}  // namespace vornhold::lib
