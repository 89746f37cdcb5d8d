#include "manifest/update_check.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "lib/launcher_log.hpp"
#include "lib/version.hpp"
#include "lib/version_file.hpp"
#include "manifest/payload.hpp"
#include "manifest/play_downloads.hpp"
#include "manifest/rfc3339.hpp"
#include "manifest/version.hpp"

namespace vornhold::manifest {
namespace {

constexpr std::string_view kPoisoned = "internal state lock poisoned";

// Stores a copy of a verified manifest in the cache, replacing whatever is there.
Result<void> cache(lib::AppState& state, const Manifest& manifest) {
  auto cached = state.cached_manifest.lock();
  if (cached.poisoned()) return fail(std::string(kPoisoned));
  *cached = clone_manifest(manifest);
  return {};
}

Result<void> record_check(lib::AppState& state, const Manifest& manifest,
                          const std::optional<std::string>& installed) {
  auto checked_at = rfc3339_utc(std::chrono::system_clock::now());
  auto status = state.status.lock();
  if (status.poisoned()) return fail(std::string(kPoisoned));
  status->manifest_version = manifest.client.version;
  status->installed_client_version = installed;
  status->last_check = std::move(checked_at);
  status->generated_at = manifest.generated_at;
  status->launcher_version = lib::kLauncherVersion;
  return {};
}

// A download kind as the page reads it: its name, or null for none.
json::Value download_json(lib::ClientDownload download) {
  if (download == lib::ClientDownload::none) return nullptr;
  return download == lib::ClientDownload::update ? "update" : "repair";
}

json::Value download_json(lib::RuntimeDownload download) {
  if (download == lib::RuntimeDownload::none) return nullptr;
  return download == lib::RuntimeDownload::update ? "update" : "missing";
}

}  // namespace

Result<Manifest> current_manifest(lib::AppState& state) {
  return current_manifest(state, FetchSettings::built_in());
}

Result<Manifest> current_manifest(lib::AppState& state, const FetchSettings& settings) {
  {
    auto cached = state.cached_manifest.lock();
    if (cached.poisoned()) return fail(std::string(kPoisoned));
    if (*cached) return clone_manifest(**cached);
  }
  // No lock while fetching: overlapping first uses each fetch, and the later store wins.
  auto fetched = fetch_manifest(state.manifest_url, settings);
  if (!fetched) return fetched;
  if (auto stored = cache(state, *fetched); !stored) return fail(stored.error());
  return fetched;
}

Result<lib::UpdateCheck> check_for_updates(lib::AppState& state,
                                           const ClientTreeTest& client_tree_needs_repair) {
  return check_for_updates(state, client_tree_needs_repair, FetchSettings::built_in());
}

Result<lib::UpdateCheck> check_for_updates(lib::AppState& state,
                                           const ClientTreeTest& client_tree_needs_repair,
                                           const FetchSettings& settings) {
  auto manifest = fetch_manifest(state.manifest_url, settings);
  if (!manifest) return fail(manifest.error());
  if (auto payload = client_payload_for(*manifest); !payload) return fail(payload.error());

  lib::UpdateCheck check;
  check.launcher_update_available = needs_update(manifest->launcher.version, lib::kLauncherVersion);
  auto installed = lib::read_installed_version();
  // Offered is whatever PLAY would download, the installed version again when its tree or the
  // runtime is not whole: a check that said nothing would leave PLAY to download unannounced.
  check.downloads = play_downloads(*manifest, installed, client_tree_needs_repair);
  check.client_update_available = check.downloads.any();

  // The cache lock is let go before the status lock is taken; they are never held together.
  if (auto stored = cache(state, *manifest); !stored) return fail(stored.error());
  if (auto recorded = record_check(state, *manifest, installed); !recorded)
    return fail(recorded.error());

  check.target_launcher_version = manifest->launcher.version;
  check.target_client_version = manifest->client.version;
  lib::append_launcher_log(state, check);
  return check;
}

json::Value update_check_json(const lib::UpdateCheck& check) {
  return json::Object{{"launcher_update_available", check.launcher_update_available},
                      {"client_update_available", check.client_update_available},
                      {"target_launcher_version", check.target_launcher_version},
                      {"target_client_version", check.target_client_version},
                      {"client_download", download_json(check.downloads.client)},
                      {"runtime_download", download_json(check.downloads.runtime)}};
}

}  // namespace vornhold::manifest
