// The self-update's decisions that come before any download, on a manifest already cached, and
// the command as the command table runs it.
#include "self_update/self_update.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "support/command_calls.hpp"
#include "support/data_dir_fixture.hpp"
#include "support/download_events.hpp"
#include "support/http_server.hpp"
#include "support/manifest_fixture.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::self_update {
namespace {

namespace fs = std::filesystem;
using testing::SentEvent;

// The single progress event expected when no download happens: 100 percent, with bytes_done equal
// to bytes_total.
const std::string kFullEvent = R"({"percent":100,"bytes_done":4096,"bytes_total":4096})";

class SelfUpdateDecisionTest : public testing::DataDirTest {
 protected:
  // A loopback port that nothing listens on means any attempt to fetch the manifest fails quickly,
  // so every outcome below must come from the cached copy.
  SelfUpdateDecisionTest() {
    // Nothing may be fetched: the cache holds the manifest, and a fetch would find no server.
    url_ = std::make_unique<testing::EnvVar>(
        "VORNHOLD_MANIFEST_URL",
        "https://127.0.0.1:" + std::to_string(testing::unused_port()) + "/manifest/manifest.json");
  }

  // The valid manifest offering `version`, its image on a port where nothing listens.
  static manifest::Manifest offering(const std::string& version) {
    auto m = testing::valid_manifest();
    m.launcher.version = version;
    // operator[] creates the linux-x86_64 entry if the valid manifest lacks one, and then points
    // its image at another port where nothing listens.
    m.launcher.platforms["linux-x86_64"].url =
        "https://127.0.0.1:" + std::to_string(testing::unused_port()) + "/launcher.AppImage";
    return m;
  }
  // Writes through the guarded cache slot in the shared state, which is where
  // apply_launcher_update reads the manifest.
  void cache(const manifest::Manifest& m) { *state_.cached_manifest.lock() = m; }
  // Runs the update with events_ as the event sink and returns its result text, which the tests
  // compare word for word.
  std::string press() { return apply_launcher_update(events_, state_); }

  lib::AppState state_{std::nullopt};
  testing::EventRecorder events_;
  std::unique_ptr<testing::EnvVar> url_;
};

// Both a current version (0.1.9) and a newer one (0.2.0) give the same payload error, so the
// platform lookup comes before any version comparison. Neither sends an event or creates the
// downloads directory.
TEST_F(SelfUpdateDecisionTest, TheLauncherPayloadIsLookedUpBeforeTheVersion) {
  for (const std::string version : {"0.1.9", "0.2.0"}) {
    SCOPED_TRACE(version);
    auto m = offering(version);
    // Keys match byte for byte: neither capitals nor a trailing blank name this platform.
    auto image = m.launcher.platforms.at("linux-x86_64");
    // Replaces the whole map with keys that differ from the platform name only in case or by a
    // trailing space.
    m.launcher.platforms = {{"LINUX-X86_64", image}, {"linux-x86_64 ", image}};
    cache(m);
    EXPECT_EQ(press(), "manifest has no launcher payload for platform 'linux-x86_64'");
    EXPECT_TRUE(events_.events().empty());
    EXPECT_FALSE(fs::exists(data() / "downloads"));
  }
}

// Offering 0.1.9 is treated as up to date: one full progress event is sent, and nothing is
// downloaded or created.
TEST_F(SelfUpdateDecisionTest, ACurrentLauncherIsDecidedOnTheCachedManifest) {
  cache(offering("0.1.9"));
  EXPECT_EQ(press(), "launcher is already up to date");
  EXPECT_EQ(events_.events(), (std::vector<SentEvent>{{"launcher-update-progress", kFullEvent}}));
  EXPECT_FALSE(fs::exists(data() / "downloads"));
}

// A version that would leave the file name and a downloads path blocked by a file are both refused
// before any progress event is sent. The second case reports the EEXIST text.
TEST_F(SelfUpdateDecisionTest, FailuresBeforeTheDownloadSendNothing) {
  const struct {
    const char* name;
    std::string version;
    std::function<void()> prepare;
    std::string message;
  } cases[] = {
      {"version leaving the file name", "0.2.0/../../x", [] {},
       "version \"0.2.0/../../x\" cannot be used in a download file name"},
      {"downloads cannot be created", "0.2.0",
       [this] { testing::write_file(data() / "downloads", "a file in the way"); },
       "create downloads dir: File exists (os error 17)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty data directory and event list, so a file planted by one case
    // cannot affect the next.
    fs::remove_all(data());
    events_.clear();
    c.prepare();
    cache(offering(c.version));
    EXPECT_EQ(press(), c.message);
    EXPECT_TRUE(events_.events().empty());
    // The name checked follows the pattern launcher-<platform>-<version>-setup.AppImage.
    EXPECT_FALSE(fs::exists(data() / "downloads" / "launcher-linux-x86_64-0.2.0-setup.AppImage"));
  }
}

// Leaving the lock scope through an exception marks the guarded cache as poisoned, and after that
// the press stops with a fixed message and sends no events.
TEST_F(SelfUpdateDecisionTest, APoisonedCacheEndsThePress) {
  try {
    auto cached = state_.cached_manifest.lock();
    throw std::runtime_error("writer crashed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(press(), "internal state lock poisoned");
  EXPECT_TRUE(events_.events().empty());
}

// The loop runs once with the recorder as the handle and once with a null handle. The command is
// handled both times, and waiting yields the up-to-date failure.
TEST_F(SelfUpdateDecisionTest, TheCommandNeverResolves) {
  cache(offering("0.1.9"));
  auto recorder = std::make_shared<testing::EventRecorder>();
  // Through the shell's handle, and without one (a call made outside a window).
  for (std::shared_ptr<lib::AppHandle> handle :
       {std::shared_ptr<lib::AppHandle>(recorder), std::shared_ptr<lib::AppHandle>()}) {
    auto handler = lib::command_dispatcher(app::command_table(), state_, handle);
    auto pending = testing::call(handler, "apply_launcher_update");
    ASSERT_TRUE(pending.handled);
    EXPECT_EQ(pending.wait(), fail("launcher is already up to date"));
  }
  // Exactly one event arrives at the recorder, so the run with the null handle delivered nothing
  // to it.
  EXPECT_EQ(recorder->events(), (std::vector<SentEvent>{{"launcher-update-progress", kFullEvent}}));
}

}  // namespace
}  // namespace vornhold::self_update
