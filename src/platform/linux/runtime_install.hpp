// Installs the Proton runtime that the release manifest names for this platform under "runtime"
// and warms its prefix. A current runtime is left alone (its prefix is warmed only when not
// ready); a new one is downloaded, extracted beside the old one, swapped in through a backup,
// stamped with its version and recorded in the install record, and its prefix is warmed. The
// archive is extracted from the very file whose bytes the download verified, held open from the
// hash on; after a promotion, the work folders of launchers no longer running are removed.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "download/download_file.hpp"
#include "lib/app_handle.hpp"
#include "lib/installed_tree.hpp"
#include "manifest/manifest.hpp"
#include "platform/linux/proton_watch.hpp"
#include "support/result.hpp"

namespace vornhold::platform {

// The stamp that the install writes and the current test reads.
using lib::runtime_stamp_name;

struct RuntimeInstallOptions {
  download::DownloadOptions download;
  WarmupTimes warmup;
  // Called with the name of each step just reached ("runtime downloaded", "runtime extracting",
  // "runtime backed up", "runtime promoted", "runtime stamped"); tests stop the process there.
  std::function<void(std::string_view step)> checkpoint;
};

// The runtime's directory (runtime/{install_dir}) once it is current and its prefix warmed.
Result<std::filesystem::path> install_runtime(const manifest::Manifest& manifest,
                                              lib::AppHandle& handle,
                                              const RuntimeInstallOptions& options = {});

// Records `name` as the runtime directory in the client's install record; without a record
// there is nothing to record and that is no failure.
Result<void> set_install_meta_runtime_dir(std::string_view name);

// Runs the prefix warm-up as a blocking task and waits for it; a task that fails to run gives
// "prefix warmup task join: {}".
Result<void> spawn_prefix_warmup(const std::filesystem::path& runtime, const WarmupTimes& times);

}  // namespace vornhold::platform
