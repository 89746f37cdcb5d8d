// The verified manifest the launcher works from, and the update check that refreshes it.
#pragma once

#include "lib/app_state.hpp"
#include "lib/update_check.hpp"
#include "manifest/fetch.hpp"
#include "manifest/manifest.hpp"
#include "manifest/play_downloads.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"

namespace vornhold::manifest {

// The cached manifest as the caller's own copy; on first use it is fetched and cached. The
// overloads with settings serve tests that sign with a key of their own.
Result<Manifest> current_manifest(lib::AppState& state);
Result<Manifest> current_manifest(lib::AppState& state, const FetchSettings& settings);

// Fetches the manifest afresh, caches it, records the outcome in the status record and the
// launcher log, and returns it. What PLAY would download is judged as download_client judges it,
// with the platform's `client_tree_needs_repair`. On any failure nothing has changed but, with
// the status lock poisoned, the cache.
Result<lib::UpdateCheck> check_for_updates(lib::AppState& state,
                                           const ClientTreeTest& client_tree_needs_repair);
Result<lib::UpdateCheck> check_for_updates(lib::AppState& state,
                                           const ClientTreeTest& client_tree_needs_repair,
                                           const FetchSettings& settings);

// The reply: the four members in record order, null for an absent version, then what PLAY would
// download: "client_download" ("update", "repair" or null) and "runtime_download" ("missing",
// "update" or null).
json::Value update_check_json(const lib::UpdateCheck& check);

}  // namespace vornhold::manifest
