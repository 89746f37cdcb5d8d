// download_client against a loopback release: a signed manifest, a client zip and a runtime
// tarball made by the test, with the stand-in proton warming the prefix.
#include "download/download_client.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "client_release.hpp"
#include "download/progress.hpp"
#include "lib/install_meta.hpp"
#include "manifest/fetch.hpp"
#include "platform/linux/compatdata.hpp"
#include "support/command_calls.hpp"
#include "support/zip_fixture.hpp"

namespace vornhold::download {
namespace {

namespace fs = std::filesystem;
using testing::ClientBuild;
using testing::EnvVar;
using testing::RuntimeBuild;
using testing::SentEvent;

// The one event of a run that downloads nothing: always 100 %, also for a total of 0.
SentEvent finished(std::uint64_t size) {
  // Built as text, so the comparison also checks key order and how the numbers are written.
  return {"download-progress", "{\"percent\":100,\"bytes_done\":" + std::to_string(size) +
                                   ",\"bytes_total\":" + std::to_string(size) + "}"};
}

std::uint64_t client_size(const manifest::Manifest& m) {
  // The size of the Linux client archive, which the finished event reports when the client is
  // already current.
  return m.client.platforms.at("linux-x86_64").size;
}

class DownloadClient : public testing::ClientReleaseTest {
 protected:
  // Copies the status under its lock, so each check reads one snapshot.
  lib::LauncherStatus status(lib::AppState& state) { return *state.status.lock(); }
  // Both versions are recorded together; nullopt for both means the run recorded neither.
  void expect_versions(lib::AppState& state, const std::optional<std::string>& version) {
    EXPECT_EQ(status(state).installed_client_version, version);
    EXPECT_EQ(status(state).manifest_version, version);
  }
  // The manifest URL points where nothing answers for the rest of the scope.
  std::unique_ptr<EnvVar> go_offline() const {
    // unused_port gives a port nothing listens on, so the manifest fetch fails to connect.
    return std::make_unique<EnvVar>(
        "VORNHOLD_MANIFEST_URL",
        "http://127.0.0.1:" + std::to_string(testing::unused_port()) + "/manifest.json");
  }
};

TEST_F(DownloadClient, FirstAndSecondPlay) {
  const auto m = server_.publish(ClientBuild{}, RuntimeBuild{});
  lib::AppState state(std::nullopt);

  auto first = play(state);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(client_tree(), testing::client_files({}));
  EXPECT_EQ(read(client() / "version.txt"), "1.4.0\n");
  // The record names the version, the executable, the platform and the runtime folder.
  EXPECT_EQ(lib::read_install_meta(),
            (lib::InstallMeta{"1.4.0", "Vornhold.exe", "linux-x86_64", "proton-9"}));
  EXPECT_EQ(runtime_tree(), testing::runtime_files({}));
  EXPECT_EQ(read(runtime() / "proton-9" / ".runtime-version"), "9.0-1\n");
  EXPECT_TRUE(platform::prefix_ready());
  EXPECT_EQ(warmups(), 1u);
  // The downloaded archives are removed once installed.
  EXPECT_TRUE(fs::is_empty(data() / "downloads")) << "archives kept";
  expect_versions(state, "1.4.0");

  // The second PLAY finds everything current: no download, no warm-up, one event.
  events_.clear();
  auto second = play(state);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(server_.requests_for("/client"), 1u);
  EXPECT_EQ(server_.requests_for("/runtime"), 1u);
  EXPECT_EQ(server_.requests_for("/manifest/manifest.json"), 2u) << "cached after the first";
  EXPECT_EQ(warmups(), 1u);
  // Even a current install reports one finished event, sized by the client archive.
  EXPECT_EQ(events_.events(), (std::vector<SentEvent>{finished(client_size(m))}));
  expect_versions(state, "1.4.0");
}

// Only the runtime version changes between the two releases.
TEST_F(DownloadClient, RuntimeUpdateLeavesTheClient) {
  server_.publish(ClientBuild{}, testing::runtime_build("9.0-1"));
  ASSERT_TRUE(play());
  server_.publish(ClientBuild{}, testing::runtime_build("9.0-2"));
  auto updated = play();
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(server_.requests_for("/client"), 1u);
  EXPECT_EQ(server_.requests_for("/runtime"), 2u);
  EXPECT_EQ(runtime_tree(), testing::runtime_files(testing::runtime_build("9.0-2")));
  EXPECT_EQ(read(runtime() / "proton-9" / ".runtime-version"), "9.0-2\n");
  // Installing the new runtime warms the prefix again.
  EXPECT_EQ(warmups(), 2u);
}

TEST_F(DownloadClient, ClientTreeThatNeedsRepairIsInstalledAgain) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
  };
  const std::vector<Case> cases = {
      {"assets missing", [](const fs::path& c) { fs::remove_all(c / "assets"); }},
      {"name with a backslash",
       [](const fs::path& c) { testing::write_file(c / "assets" / "maps\\one.bin", ""); }},
      {"no version file", [](const fs::path& c) { fs::remove(c / "version.txt"); }},
      {"executable missing", [](const fs::path& c) { fs::remove(c / "Vornhold.exe"); }},
      {"install record missing", [](const fs::path& c) { fs::remove(c / "install.json"); }},
  };
  server_.publish(ClientBuild{}, RuntimeBuild{});
  ASSERT_TRUE(play());
  // Running count of client downloads; each repair must add exactly one.
  std::size_t downloads = server_.requests_for("/client");
  for (const Case& c : cases) {
    c.damage(client());
    auto repaired = play();
    ASSERT_TRUE(repaired) << c.what << ": " << repaired.error();
    EXPECT_EQ(server_.requests_for("/client"), ++downloads) << c.what;
    EXPECT_EQ(client_tree(), testing::client_files({})) << c.what;
    EXPECT_EQ(read(client() / "version.txt"), "1.4.0\n");
  }
  // Repairing the client never downloads the runtime again.
  EXPECT_EQ(server_.requests_for("/runtime"), 1u);
}

// Another process may put a different archive at the final name once the download has been
// verified; what is installed is still the file whose bytes were verified.
TEST_F(DownloadClient, InstallsTheVerifiedArchiveWhateverItsNameLeadsToAfterwards) {
  server_.publish(ClientBuild{}, RuntimeBuild{});
  const fs::path downloads = data() / "downloads";
  const fs::path final_name = downloads / "client-linux-x86_64-1.4.0.zip";
  const fs::path verified_copy = root() / "verified.zip";
  testing::write_zip(root() / "unsigned.zip",
                     {{.name = "Vornhold/Vornhold.exe", .data = "unsigned"},
                      {.name = "Vornhold/assets/planted.bin", .data = "unsigned"}});
  // Runs at the checkpoint after the download is verified: it keeps one copy of the verified
  // archive for the second case, then renames an unsigned zip over the final name.
  auto swap_in_unsigned = [&](std::string_view step) {
    if (step != "client downloaded") return;
    // Only the first case downloads, and the copy made then becomes the second case's complete
    // partial file.
    if (!fs::exists(verified_copy)) fs::copy_file(final_name, verified_copy);
    fs::copy_file(root() / "unsigned.zip", downloads / "swap.zip",
                  fs::copy_options::overwrite_existing);
    fs::rename(downloads / "swap.zip", final_name);
  };
  struct Case {
    const char* what;
    std::function<void()> lay_out;
    std::size_t client_requests;  // archive requests made by the run
  };
  const std::vector<Case> cases = {
      {"downloaded", [] {}, 1},
      // A verified archive left as the partial file is taken without a request.
      {"taken from a complete partial file",
       [&] {
         fs::create_directories(downloads);
         fs::copy_file(verified_copy, downloads / "client-linux-x86_64-1.4.0.zip.partial");
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without a client, downloads or partial file.
    fs::remove_all(data());
    c.lay_out();
    const std::size_t before = server_.requests_for("/client");
    DownloadClientOptions swapping = options();
    swapping.checkpoint = swap_in_unsigned;
    lib::AppState state(std::nullopt);
    auto played =
        download_and_install_client(state, events_, platform::client_installers(), swapping);
    ASSERT_TRUE(played) << played.error();
    EXPECT_EQ(server_.requests_for("/client") - before, c.client_requests);
    // The installed tree is the release's own, not planted.bin from the swapped zip.
    EXPECT_EQ(client_tree(), testing::client_files({}));
    EXPECT_EQ(read(client() / "version.txt"), "1.4.0\n");
  }
}

TEST_F(DownloadClient, OfflineWithAPlayableInstall) {
  server_.publish(ClientBuild{}, RuntimeBuild{});
  ASSERT_TRUE(play());
  // A snapshot of every file in the data directory before the offline run.
  const auto before = testing::files_below(data());
  auto offline = go_offline();
  events_.clear();
  // The state starts out knowing 1.4.0 is installed.
  lib::AppState state("1.4.0");

  auto played = play(state);
  ASSERT_TRUE(played) << played.error();
  // Offline there is no manifest to size the archive, so the single event reports 0 bytes at 100
  // %.
  EXPECT_EQ(events_.events(), (std::vector<SentEvent>{finished(0)}));
  // The offline run adds, removes and changes nothing.
  EXPECT_EQ(testing::files_below(data()), before);
  EXPECT_EQ(status(state).installed_client_version, "1.4.0");
  // No manifest was read, so only the installed version is known.
  EXPECT_EQ(status(state).manifest_version, std::nullopt);
}

TEST_F(DownloadClient, OfflineWithoutAPlayableInstall) {
  auto offline = go_offline();
  // The exact error of the unreachable fetch, which every case must return.
  const std::string fetch_error =
      manifest::fetch_manifest(lib::AppState(std::nullopt).manifest_url, server_.settings())
          .error();
  struct Case {
    const char* what;
    std::function<void()> lay_out;
  };
  const std::vector<Case> cases = {
      {"nothing installed", [] {}},
      {"client without runtime", [this] { install_client("Vornhold.exe"); }},
      {"runtime without client",
       [this] {
         fs::remove_all(client());
         install_runtime("proton-9");
       }},
  };
  // Cases build on each other: the second installs a client, and the third removes it and installs
  // a runtime.
  for (const Case& c : cases) {
    c.lay_out();
    auto played = play();
    ASSERT_FALSE(played) << c.what;
    EXPECT_EQ(played.error(), fetch_error) << c.what;
  }
  // Runs that fail before any download send no progress event.
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(DownloadClient, ManifestMessagesComeFirst) {
  server_.publish(ClientBuild{}, RuntimeBuild{});
  ASSERT_TRUE(play());
  // build makes a manifest without publishing it; the cases hand their changed copies in through
  // the cache.
  auto m = server_.build(ClientBuild{}, RuntimeBuild{});
  auto no_runtime = m;
  no_runtime.runtime.reset();
  auto no_client_payload = m;
  no_client_payload.client.platforms.erase("linux-x86_64");
  // The payload still exists, only under another platform key.
  no_client_payload.client.platforms["windows-x86_64"] = m.client.platforms.at("linux-x86_64");
  struct Case {
    manifest::Manifest manifest;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {no_runtime, "manifest has no runtime section (required on 'linux-x86_64')"},
           {no_client_payload, "manifest has no client payload for platform 'linux-x86_64'"}}) {
    // From the cache, with a current and playable install.
    lib::AppState state(std::nullopt);
    *state.cached_manifest.lock() = c.manifest;
    auto played = play(state);
    ASSERT_FALSE(played);
    EXPECT_EQ(played.error(), c.error);
    // A refused manifest records no versions, even though the install on disk is current.
    expect_versions(state, std::nullopt);
  }
}

TEST_F(DownloadClient, AVersionThatLeavesTheFileNameIsRefusedFirst) {
  auto m = server_.build(ClientBuild{}, RuntimeBuild{});
  // A slash in the version would carry the archive name into a subdirectory.
  m.client.version = "9/0";
  // A downloads directory that cannot be made answers after the version check, never before.
  testing::write_file(data() / "downloads", "in the way");
  lib::AppState state(std::nullopt);
  *state.cached_manifest.lock() = m;
  auto played = play(state);
  ASSERT_FALSE(played);
  EXPECT_EQ(played.error(), "version \"9/0\" cannot be used in a download file name");
  // The refusal comes before any install step.
  EXPECT_FALSE(fs::exists(client() / "version.txt"));
}

TEST_F(DownloadClient, RuntimeStepFailuresAfterTheClientInstall) {
  struct Case {
    const char* what;
    RuntimeBuild runtime;
    std::optional<std::string> proton_exit;
    std::string error;
  };
  RuntimeBuild mismatched;
  // A top folder that differs from the install dir proton-9 leaves the tarball without
  // proton-9/proton.
  mismatched.top_folder = "proton-9.0-1";
  const std::vector<Case> cases = {
      {"top folder not the install dir", mismatched, std::nullopt,
       "runtime tarball missing 'proton-9/proton' (install_dir mismatch?)"},
      {"failing warm-up", RuntimeBuild{}, "4", "proton prefix warmup exited with exit status: 4"},
  };
  for (const Case& c : cases) {
    fs::remove_all(data());
    // nullopt leaves the exit variable unset, so the proton succeeds in the first case.
    EnvVar exit_code(testing::fake_proton_exit, c.proton_exit);
    server_.publish(ClientBuild{}, c.runtime);
    lib::AppState state(std::nullopt);
    auto played = play(state);
    ASSERT_FALSE(played) << c.what;
    EXPECT_EQ(played.error(), c.error) << c.what;
    // A runtime failure leaves the new client installed.
    EXPECT_EQ(client_tree(), testing::client_files({})) << c.what;
    EXPECT_EQ(read(client() / "version.txt"), "1.4.0\n") << c.what;
    // A failed runtime step records no versions.
    expect_versions(state, std::nullopt);
  }
}

TEST_F(DownloadClient, PoisonedStatusLockSkipsOnlyTheRecord) {
  server_.publish(ClientBuild{}, RuntimeBuild{});
  lib::AppState state(std::nullopt);
  // Throws while the guard is held, which the test's name calls poisoning the lock; the install
  // must still succeed and only the version record is skipped.
  try {
    auto lock = state.status.lock();
    throw std::runtime_error("writer crashed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(play(state));
  EXPECT_EQ(read(client() / "version.txt"), "1.4.0\n");
  expect_versions(state, std::nullopt);
}

TEST_F(DownloadClient, CommandRepliesNull) {
  server_.publish(ClientBuild{}, RuntimeBuild{});
  ASSERT_TRUE(play());
  // The command trusts only the build's own key; offline it lets the playable install through.
  auto offline = go_offline();
  lib::AppState state("1.4.0");
  auto handle = std::make_shared<testing::EventRecorder>();
  // Progress events go to the recorder passed as the third argument.
  auto handler = lib::command_dispatcher(app::command_table(), state, handle);
  // On success the command replies with the JSON text null, within a 60 s wait.
  EXPECT_EQ(testing::call(handler, "download_client").wait(std::chrono::seconds(60)), "null");
  EXPECT_EQ(handle->events(), (std::vector<SentEvent>{finished(0)}));
}

}  // namespace
}  // namespace vornhold::download
