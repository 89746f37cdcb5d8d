/*
 * Decides which client and runtime downloads PLAY would make, from the manifest and the disk as it
 * is now. The client is judged first by version through needs_update, then by whether the
 * executable and its record exist and by the platform's tree test. The runtime is judged from this
 * platform's entry and the runtime folder in the data directory, which is never created here.
 */
#include "manifest/play_downloads.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "lib/data_dir.hpp"
#include "lib/installed_tree.hpp"
#include "manifest/payload.hpp"
#include "manifest/version.hpp"
#include "support/fs.hpp"

namespace vornhold::manifest {

namespace {

lib::ClientDownload client_download(const Manifest& manifest,
                                    const std::optional<std::string>& installed,
                                    const ClientTreeTest& client_tree_needs_repair) {
  // needs_update takes a view; it points into `installed`, which outlives the call.
  std::optional<std::string_view> installed_view;
  if (installed) installed_view = *installed;
  if (needs_update(manifest.client.version, installed_view)) return lib::ClientDownload::update;
  // A current version.txt says nothing when the executable or its install record is gone.
  if (!lib::installed_client_executable() || client_tree_needs_repair())
    return lib::ClientDownload::repair;
  return lib::ClientDownload::none;
}

lib::RuntimeDownload runtime_download(const Manifest& manifest) {
  if (!manifest.runtime) return lib::RuntimeDownload::none;
  auto entry = manifest.runtime->platforms.find(std::string(platform_key));
  if (entry == manifest.runtime->platforms.end()) return lib::RuntimeDownload::none;
  // Looked at without making "runtime": a first check, before anything is installed, leaves the
  // data directory as get_status would.
  auto location = lib::data_dir_location();
  // With no data directory location, nothing can be installed there yet, so the runtime counts as
  // missing.
  if (!location) return lib::RuntimeDownload::missing;
  const auto base = *location / lib::runtime_dir_name;
  if (auto st = support::file_status(base); !st || !st->is_directory())
    return lib::RuntimeDownload::missing;
  if (lib::runtime_is_current(base / entry->second.install_dir, manifest.runtime->version))
    return lib::RuntimeDownload::none;
  // The runtime is not current: offer an update when some runtime is found to start the game with,
  // otherwise report it missing.
  return lib::find_proton_runtime() ? lib::RuntimeDownload::update : lib::RuntimeDownload::missing;
}

}  // namespace

lib::PlayDownloads play_downloads(const Manifest& manifest,
                                  const std::optional<std::string>& installed_version,
                                  const ClientTreeTest& client_tree_needs_repair) {
  return {client_download(manifest, installed_version, client_tree_needs_repair),
          runtime_download(manifest)};
}

}  // namespace vornhold::manifest
