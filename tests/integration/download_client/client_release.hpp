// A data directory, a loopback release and the stand-in proton, as download_client sees them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "download/download_client.hpp"
#include "lib/app_state.hpp"
#include "platform/linux/client_installers.hpp"
#include "support/data_dir_fixture.hpp"
#include "support/download_events.hpp"
#include "support/fake_proton.hpp"
#include "support/fake_proton_release.hpp"

namespace vornhold::testing {

// The install dir defaults to proton-9, the folder the tests look under in runtime().
inline RuntimeBuild runtime_build(std::string version, std::string install_dir = "proton-9") {
  RuntimeBuild build;
  build.version = std::move(version);
  build.install_dir = std::move(install_dir);
  return build;
}

// bulk_files stays 0 unless a test wants archives with extra files.
inline ClientBuild client_build(std::string version, int bulk_files = 0) {
  ClientBuild build;
  build.version = std::move(version);
  build.bulk_files = bulk_files;
  return build;
}

class ClientReleaseTest : public DataDirTest {
 protected:
  // Fetch settings come from the release server, so each run fetches from it.
  download::DownloadClientOptions options() const {
    download::DownloadClientOptions options;
    options.fetch = server_.settings();
    return options;
  }
  // One download_client run as the command makes it, with a state of its own unless given one.
  Result<void> play(lib::AppState& state) {
    return download::download_and_install_client(state, events_, platform::client_installers(),
                                                 options());
  }
  // A state of its own, so no cached manifest or status from an earlier run carries over.
  Result<void> play() {
    lib::AppState fresh(std::nullopt);
    return play(fresh);
  }

  std::filesystem::path records() const { return root() / "records"; }
  // One recorded proton start per prefix warm-up, so this counts warm-ups.
  std::size_t warmups() const { return recorded_proton_calls(records()).size(); }
  TreeFiles client_tree() const { return files_below(client(), {"version.txt", "install.json"}); }
  TreeFiles runtime_tree(const std::string& dir = "proton-9") const {
    return files_below(runtime() / dir, {".runtime-version"});
  }
  std::string read(const std::filesystem::path& path) const {
    // An absent file reads as (missing), so a failed expectation shows that instead of stopping on
    // a read error.
    return std::filesystem::exists(path) ? read_file(path) : "(missing)";
  }

  ReleaseServer server_;
  EventRecorder events_;
  // Child processes inherit this, so each proton start in a test is recorded under records().
  EnvVar record_{fake_proton_record, (root() / "records").native()};
};

}  // namespace vornhold::testing
