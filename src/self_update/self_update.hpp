// The launcher's own update: the setup image that the verified manifest names for this platform,
// downloaded and verified into the downloads directory. This build does not replace itself; the
// player puts the new image in place.
#pragma once

#include <filesystem>
#include <string>

#include "download/download_file.hpp"
#include "lib/app_handle.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "manifest/fetch.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"

namespace vornhold::self_update {

// What the self-update trusts and how patient it is. The launcher uses the built-in settings;
// tests sign with a key of their own and trust the roots of their own certificate authority.
struct SelfUpdateSettings {
  manifest::FetchSettings fetch = manifest::FetchSettings::built_in();
  download::DownloadOptions download{};
};

// Downloads and verifies the newer launcher's setup image and gives it its final name,
// "launcher-linux-x86_64-{version}-setup.AppImage" in the downloads directory. A launcher that
// is current sends one 100 % "launcher-update-progress" event and fails with
// "launcher is already up to date", touching no file.
Result<std::filesystem::path> run_self_update(lib::AppHandle& handle, lib::AppState& state);
Result<std::filesystem::path> run_self_update(lib::AppHandle& handle, lib::AppState& state,
                                              const SelfUpdateSettings& settings);

// The command's answer, which is always a rejection: the self-update's message, or, after a
// verified download, the advice to replace the AppImage by hand.
std::string apply_launcher_update(lib::AppHandle& handle, lib::AppState& state);
std::string apply_launcher_update(lib::AppHandle& handle, lib::AppState& state,
                                  const SelfUpdateSettings& settings);

// `apply_launcher_update` as the command table runs it: it never resolves.
Result<json::Value> apply_launcher_update_command(lib::CommandContext& context);

}  // namespace vornhold::self_update
