// The download_client command behind PLAY: brings the installed client and the Proton runtime up
// to the verified manifest, and records the client version in the status record. Offline, an
// installation that is already playable is let through.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "download/download_file.hpp"
#include "lib/app_handle.hpp"
#include "lib/app_state.hpp"
#include "manifest/fetch.hpp"
#include "manifest/manifest.hpp"
#include "manifest/play_downloads.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"

namespace vornhold::download {

// The installers the command drives. They live in the modules that build on this one (the client
// install and the platform's runtime install both download through it), so the layer that knows
// them all hands them in.
struct ClientInstallers {
  manifest::ClientTreeTest client_tree_needs_repair;
  // `archive` is the verified client archive, open for reading; the caller keeps it open for the
  // call and closes it. It is read from the descriptor, never opened again by its name. The
  // install reports its own steps to `checkpoint`.
  std::function<Result<void>(int archive, const manifest::Manifest&, const manifest::ClientPayload&,
                             std::string_view platform,
                             const std::function<void(std::string_view step)>& checkpoint)>
      install_client_archive;
  std::function<Result<std::filesystem::path>(const manifest::Manifest&, lib::AppHandle&)>
      install_runtime;
};

struct DownloadClientOptions {
  manifest::FetchSettings fetch = manifest::FetchSettings::built_in();
  DownloadOptions download;
  // Called with the name of each step just reached ("client downloaded", the client install's
  // "client staged" and "client backed up", "client installed"); tests stop the process there.
  std::function<void(std::string_view step)> checkpoint;
};

// Installs or repairs the client when the manifest asks for it, then makes sure of the runtime,
// then sets `installed_client_version` and `manifest_version` to the manifest's client version.
Result<void> download_and_install_client(lib::AppState& state, lib::AppHandle& handle,
                                         const ClientInstallers& installers,
                                         const DownloadClientOptions& options = {});

// The command's reply: null on success. Without a handle (no window to tell) progress events are
// dropped.
Result<json::Value> download_client(lib::AppState& state, lib::AppHandle* handle,
                                    const ClientInstallers& installers);

}  // namespace vornhold::download
