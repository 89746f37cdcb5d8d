// The update check and PLAY after it, on a real install of a loopback release: what the check
// announces is what download_client then downloads, no more and no less.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client_release.hpp"
#include "lib/installed_tree.hpp"
#include "manifest/update_check.hpp"
#include "platform/linux/client_tree.hpp"

namespace vornhold::download {
namespace {

namespace fs = std::filesystem;
using lib::ClientDownload;
using lib::PlayDownloads;
using lib::RuntimeDownload;
using testing::ClientBuild;
using testing::RuntimeBuild;

// Adds the update check to the release fixture, with the Linux repair rule deciding whether an
// installed client tree counts as damaged.
class CheckThenPlay : public testing::ClientReleaseTest {
 protected:
  Result<lib::UpdateCheck> check(lib::AppState& state) {
    return manifest::check_for_updates(state, platform::client_tree_needs_repair,
                                       server_.settings());
  }
  // play() writes 9.0-1 here for RuntimeBuild{}, so the older text written by a case makes the
  // check announce an update.
  fs::path stamp() const { return runtime() / "proton-9" / lib::runtime_stamp_name; }
};

TEST_F(CheckThenPlay, PlayDownloadsWhatTheCheckAnnounced) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    PlayDownloads announced;
  };
  // Each case damages an install that starts whole; "all whole" damages nothing and must announce
  // nothing.
  const std::vector<Case> cases = {
      {"all whole", [] {}, {}},
      {"assets deleted",
       [this] { fs::remove_all(client() / "assets"); },
       {ClientDownload::repair, RuntimeDownload::none}},
      {"executable deleted",
       [this] { fs::remove(client() / "Vornhold.exe"); },
       {ClientDownload::repair, RuntimeDownload::none}},
      {"runtime deleted",
       [this] { fs::remove_all(runtime()); },
       {ClientDownload::none, RuntimeDownload::missing}},
      {"runtime stamp older",
       [this] { testing::write_file(stamp(), "9.0-0\n"); },
       {ClientDownload::none, RuntimeDownload::update}},
      {"assets and runtime deleted",
       [this] {
         fs::remove_all(client() / "assets");
         fs::remove_all(runtime());
       },
       {ClientDownload::repair, RuntimeDownload::missing}},
  };
  // A single whole install before the loop; each case's play makes it whole again, so every case
  // starts from the same state.
  server_.publish(ClientBuild{}, RuntimeBuild{});
  ASSERT_TRUE(play());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    lib::AppState state(std::nullopt);
    auto checked = check(state);
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(checked->downloads, c.announced);
    // An update is offered exactly when any download is announced.
    EXPECT_EQ(checked->client_update_available, c.announced.any());

    // Counts taken before this play, so only this run's requests are compared: one per announced
    // part, none for a part announced as none.
    const std::size_t clients = server_.requests_for("/client");
    const std::size_t runtimes = server_.requests_for("/runtime");
    auto played = play(state);
    ASSERT_TRUE(played) << played.error();
    EXPECT_EQ(server_.requests_for("/client") - clients,
              c.announced.client == ClientDownload::none ? 0u : 1u);
    EXPECT_EQ(server_.requests_for("/runtime") - runtimes,
              c.announced.runtime == RuntimeDownload::none ? 0u : 1u);
    EXPECT_EQ(client_tree(), testing::client_files({}));
    // After any case, play leaves the runtime at the published 9.0-1.
    EXPECT_EQ(read(stamp()), "9.0-1\n");

    // Made whole, the next check has nothing to offer.
    auto after = check(state);
    // The check after play must find nothing left to download.
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(after->downloads, PlayDownloads{});
  }
}

TEST_F(CheckThenPlay, NewerReleaseIsAnnouncedAsUpdates) {
  server_.publish(ClientBuild{}, RuntimeBuild{});
  ASSERT_TRUE(play());
  ClientBuild newer_client;
  newer_client.version = "1.5.0";
  // Both parts are newer than what is installed, so each is announced as an update rather than a
  // repair or a missing install.
  server_.publish(newer_client, testing::runtime_build("9.0-2"));
  lib::AppState state(std::nullopt);
  auto checked = check(state);
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(checked->downloads, (PlayDownloads{ClientDownload::update, RuntimeDownload::update}));
  ASSERT_TRUE(play(state));
  // Two each: the install before the check and this one.
  EXPECT_EQ(server_.requests_for("/client"), 2u);
  EXPECT_EQ(server_.requests_for("/runtime"), 2u);
}

}  // namespace
}  // namespace vornhold::download
