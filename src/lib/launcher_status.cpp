/*
 * Builds the status the page reads. It copies the guarded status record under its lock, then adds
 * the compiled-in build version and a playable flag checked on disk. status_json encodes the
 * result as the get_status object.
 */
#include "lib/launcher_status.hpp"

#include "lib/app_state.hpp"
#include "lib/installed_tree.hpp"

namespace vornhold::lib {

namespace {

// Asks for the runtime only once a client is there, so a first start creates no "runtime".
bool is_playable() { return installed_client_executable() && find_proton_runtime(); }

}  // namespace

LauncherStatus status_snapshot(AppState& state) {
  LauncherStatus snapshot;
  {
    // The guard lives only for this block, so the disk checks below run without holding the lock.
    auto status = state.status.lock();
    if (!status.poisoned()) {
      snapshot.launcher_version = status->launcher_version;
      snapshot.manifest_version = status->manifest_version;
      snapshot.installed_client_version = status->installed_client_version;
      snapshot.last_check = status->last_check;
      snapshot.generated_at = status->generated_at;
    }
  }
  snapshot.build_version = kLauncherVersion;
  // This is true only when both an executable and a runtime are found on disk.
  snapshot.playable = is_playable();
  return snapshot;
}

json::Value status_json(const LauncherStatus& status) {
  return json::Object{
      {"launcher_version", status.launcher_version},
      {"build_version", status.build_version},
      {"manifest_version", status.manifest_version},
      {"installed_client_version", status.installed_client_version},
      {"last_check", status.last_check},
      {"generated_at", status.generated_at},
      {"playable", status.playable},
  };
}

}  // namespace vornhold::lib
