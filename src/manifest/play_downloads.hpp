// What PLAY's download_client will fetch against a verified manifest, judged from the disk as it is
// now. The update check announces exactly this and download_client acts on it, so the page never
// says the client is ready while PLAY goes on to download.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "lib/update_check.hpp"
#include "manifest/manifest.hpp"

namespace vornhold::manifest {

// The platform's test whether the installed client tree must be extracted again. It lives in a
// module above this one, so the layer that knows the platform hands it in.
using ClientTreeTest = std::function<bool()>;

// The client: an update when the manifest's version is newer than `installed_version` (as
// read_installed_version gives it; none when no client is installed); otherwise a repair when the
// executable or its install record is missing or `client_tree_needs_repair` says so. The runtime:
// nothing to fetch when the manifest names no runtime for this platform (PLAY then stops at the
// manifest's message) or the named one is current as the runtime install judges it; otherwise an
// update when some runtime is there to start the game with, and missing when there is none.
lib::PlayDownloads play_downloads(const Manifest& manifest,
                                  const std::optional<std::string>& installed_version,
                                  const ClientTreeTest& client_tree_needs_repair);

}  // namespace vornhold::manifest
