// The cached manifest and the update check, against a loopback distribution server and a data
// directory of the test's own.
#include "manifest/update_check.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>

#include "lib/installed_tree.hpp"
#include "manifest/rfc3339.hpp"
#include "platform/linux/client_tree.hpp"
#include "support/data_dir_fixture.hpp"
#include "support/manifest_fixture.hpp"

namespace vornhold::manifest {
namespace {

using lib::ClientDownload;
using lib::PlayDownloads;
using lib::RuntimeDownload;
using lib::UpdateCheck;
using testing::valid_manifest;

namespace fs = std::filesystem;

// Integration tests for check_for_updates and current_manifest, run against a ManifestServer and a
// per-test data directory that holds client and runtime installs. check_for_updates fetches even
// when a manifest is cached; it stores the cache before it updates the status and writes a
// launcher.log line. The poisoned-lock tests show that order, since a poisoned status lock keeps
// the new cache but leaves status and log untouched. current_manifest serves the cache and fetches
// only when it is empty, checking the cache lock on entry and again before storing. kPoisoned is
// the error returned when a lock either call needs was poisoned.
constexpr std::string_view kPoisoned = "internal state lock poisoned";

// Ends a holder's scope by an exception, the way a crashed writer would.
template <class T>
void poison(support::Guarded<T>& guarded) {
  try {
    auto lock = guarded.lock();
    throw std::runtime_error("writer crashed");
  } catch (const std::runtime_error&) {
  }
}

class UpdateCheckTest : public testing::DataDirTest {
 protected:
  // Uses the Linux client-tree check to decide whether an installed client needs repair.
  Result<UpdateCheck> check() {
    return check_for_updates(state_, platform::client_tree_needs_repair, server_.settings());
  }
  Result<Manifest> current() { return current_manifest(state_, server_.settings()); }

  lib::LauncherStatus status() { return *state_.status.lock(); }
  std::optional<Manifest> cached() { return *state_.cached_manifest.lock(); }
  void set_cache(const Manifest& m) { *state_.cached_manifest.lock() = m; }
  std::size_t requests() const { return server_.http().requests().size(); }
  // An absent log, or one that is a directory as in LogThatCannotBeWrittenDoesNotFailTheCheck,
  // reads as empty.
  std::string log() const {
    auto path = data() / "launcher.log";
    return std::filesystem::is_regular_file(path) ? testing::read_file(path) : "";
  }
  void install_version(std::string_view text) const {
    testing::write_file(client() / "version.txt", text);
  }
  // A client and a runtime as the installs leave them for valid_manifest(): the Windows executable
  // with its assets, the runtime in its install_dir with its stamp.
  void install_whole(std::string_view version = "1.4.0\n") const {
    // version.txt is written last, with the given text; its default "1.4.0\n" matches the client
    // version of valid_manifest().
    install_client();
    fs::create_directories(client() / "assets");
    install_runtime(kRuntimeDir);
    testing::write_file(runtime() / kRuntimeDir / lib::runtime_stamp_name, "9.0-1\n");
    install_version(version);
  }

  static constexpr const char* kRuntimeDir = "proton-9";

  testing::ManifestServer server_;
  // The state starts with no cached manifest.
  lib::AppState state_{std::nullopt};
};

TEST_F(UpdateCheckTest, CachesTheManifestAndRecordsTheCheck) {
  server_.publish(valid_manifest());
  const auto before = rfc3339_utc(std::chrono::system_clock::now());
  auto result = check();
  const auto after = rfc3339_utc(std::chrono::system_clock::now());
  ASSERT_TRUE(result) << result.error();
  // The fields are, in order, launcher update, client update, target launcher, target client and
  // downloads, as the log line spells them out. With no client installed, the client is a full
  // update and the runtime is missing.
  EXPECT_EQ(*result,
            (UpdateCheck{
                true, true, "0.2.0", "1.4.0", {ClientDownload::update, RuntimeDownload::missing}}));
  EXPECT_EQ(cached(), valid_manifest());

  auto s = status();
  EXPECT_EQ(s.manifest_version, "1.4.0");
  EXPECT_EQ(s.installed_client_version, std::nullopt);
  EXPECT_EQ(s.generated_at, "2026-12-14T16:05:09Z");
  EXPECT_EQ(s.launcher_version, "0.1.9");
  EXPECT_EQ(s.build_version, "0.1.9");
  EXPECT_FALSE(s.playable);
  ASSERT_TRUE(s.last_check);
  EXPECT_TRUE(std::regex_match(
      *s.last_check,
      std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << *s.last_check;
  // With 3, 6 or 9 fraction digits and "+" sorting before ".", these texts order like the times.
  EXPECT_LE(before, *s.last_check);
  EXPECT_LE(*s.last_check, after);

  // The log uses Some(...) and None for optional values and ends in one line feed, so this single
  // check wrote exactly one line.
  EXPECT_EQ(log(),
            "launcher=0.1.9 build=0.1.9 manifest=Some(\"1.4.0\") installed_client=None "
            "last_check=Some(\"" +
                *s.last_check +
                "\") generated=Some(\"2026-12-14T16:05:09Z\") launcher_update=true "
                "client_update=true target_launcher=Some(\"0.2.0\") "
                "target_client=Some(\"1.4.0\")\n");
}

TEST_F(UpdateCheckTest, ComparesWithTheInstalledClientAndTheRunningLauncher) {
  constexpr PlayDownloads kNothing{};
  constexpr PlayDownloads kClient{ClientDownload::update, RuntimeDownload::none};
  // Each case sets the manifest's launcher version against the running 0.1.9. Versions compare by
  // number, so 0.1.10 is newer even though it sorts first as text. A leading "v" is kept in the
  // result but does not make the version differ from 0.1.9. version.txt is trimmed before
  // comparing, and an empty file counts as no installed client.
  const struct {
    const char* name;
    std::optional<std::string> version_file;
    std::string launcher_version;
    UpdateCheck expected;
    std::optional<std::string> installed;
  } cases[] = {
      {"both_current", "1.4.0\n", "0.1.9", {false, false, "0.1.9", "1.4.0", kNothing}, "1.4.0"},
      {"prefixed_launcher_version_kept",
       " 1.3.0 ",
       "v0.1.9",
       {false, true, "v0.1.9", "1.4.0", kClient},
       "1.3.0"},
      {"newer_client_installed",
       "1.5.0",
       "0.1.8",
       {false, false, "0.1.8", "1.4.0", kNothing},
       "1.5.0"},
      {"empty_version_file", "", "0.1.10", {true, true, "0.1.10", "1.4.0", kClient}, std::nullopt},
      {"no_version_file",
       std::nullopt,
       "0.1.9+1",
       {true, true, "0.1.9+1", "1.4.0", {ClientDownload::update, RuntimeDownload::missing}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both trees are cleared each round, so a case without version.txt has nothing installed.
    fs::remove_all(client());
    fs::remove_all(runtime());
    // A whole client and runtime, so only the versions decide.
    if (c.version_file) install_whole(*c.version_file);
    state_.status.lock()->installed_client_version = "0.0.1";  // overwritten, also with none
    auto m = valid_manifest();
    m.launcher.version = c.launcher_version;
    server_.publish(m);
    auto result = check();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, c.expected);
    EXPECT_EQ(status().installed_client_version, c.installed);
    // Nothing installed, nothing made: the runtime's folder comes with the first install.
    if (!c.version_file) {
      EXPECT_FALSE(fs::exists(runtime()));
    }
  }
}

// With version.txt naming the manifest's version, whatever PLAY would still download is offered,
// and named: the client again when its tree is not whole, the runtime when it is not current.
TEST_F(UpdateCheckTest, CurrentClientOffersWhatPlayWouldDownload) {
  const PlayDownloads repair{ClientDownload::repair, RuntimeDownload::none};
  const PlayDownloads runtime_missing{ClientDownload::none, RuntimeDownload::missing};
  const PlayDownloads runtime_update{ClientDownload::none, RuntimeDownload::update};
  const fs::path proton_dir = runtime() / kRuntimeDir;
  const struct {
    const char* name;
    std::function<void()> break_install;
    PlayDownloads expected;
  } cases[] = {
      {"whole", [] {}, {}},
      {"stamp with surrounding white space",
       [&] { testing::write_file(proton_dir / lib::runtime_stamp_name, " 9.0-1"); },
       {}},
      {"executable missing", [&] { fs::remove(client() / "bin/Game.exe"); }, repair},
      {"install record missing", [&] { fs::remove(client() / "install.json"); }, repair},
      {"assets missing", [&] { fs::remove_all(client() / "assets"); }, repair},
      {"name with a backslash",
       [&] { testing::write_file(client() / "assets" / "maps\\one.bin", ""); }, repair},
      {"runtime missing", [&] { fs::remove_all(runtime()); }, runtime_missing},
      {"runtime without proton", [&] { fs::remove(proton_dir / "proton"); }, runtime_missing},
      {"runtime stamp older",
       [&] { testing::write_file(proton_dir / lib::runtime_stamp_name, "9.0-0\n"); },
       runtime_update},
      {"runtime stamp missing", [&] { fs::remove(proton_dir / lib::runtime_stamp_name); },
       runtime_update},
      {"another runtime only",
       [&] {
         // A runtime under another directory counts as outdated, not missing.
         fs::remove_all(proton_dir);
         install_runtime("proton-8");
       },
       runtime_update},
      {"assets and runtime missing",
       [&] {
         fs::remove_all(client() / "assets");
         fs::remove_all(runtime());
       },
       {ClientDownload::repair, RuntimeDownload::missing}},
  };
  server_.publish(valid_manifest());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the data directory and reinstalling gives each case one fresh, whole install to
    // break, and a log holding only this case's line.
    fs::remove_all(data());
    install_whole();
    c.break_install();
    auto result = check();
    ASSERT_TRUE(result) << result.error();
    const bool offered = c.expected.any();
    // The launcher update stays true in every case (0.2.0 against the running 0.1.9). The client
    // update is offered exactly when some download is.
    EXPECT_EQ(*result, (UpdateCheck{true, offered, "0.2.0", "1.4.0", c.expected}));
    EXPECT_EQ(status().installed_client_version, "1.4.0");
    EXPECT_NE(log().rfind(offered ? "client_update=true" : "client_update=false"),
              std::string::npos);
  }
}

// PLAY fails at the manifest's message before it would fetch a runtime that the manifest does not
// name, so nothing of the runtime is offered.
TEST_F(UpdateCheckTest, RuntimeTheManifestDoesNotNameIsNotOffered) {
  auto no_section = valid_manifest();
  no_section.runtime.reset();
  auto other_platform = valid_manifest();
  // The Linux runtime entry is filed under windows-x86_64 only, so the manifest names no runtime
  // for this platform.
  other_platform.runtime->platforms = {
      {"windows-x86_64", other_platform.runtime->platforms.at("linux-x86_64")}};
  for (const auto& m : {no_section, other_platform}) {
    fs::remove_all(data());
    install_whole();
    // With the runtime removed, a runtime the manifest names would be offered as missing; the
    // empty downloads expected below show that nothing is.
    fs::remove_all(runtime());
    server_.publish(m);
    auto result = check();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->downloads, PlayDownloads{});
    EXPECT_FALSE(result->client_update_available);
  }
}

TEST_F(UpdateCheckTest, FetchesEvenWhenAManifestIsCached) {
  auto old = valid_manifest();
  old.client.version = "0.9.0";
  set_cache(old);
  server_.publish(valid_manifest());
  ASSERT_TRUE(check());
  // Two requests are one fetch of manifest and signature, made despite the cached 0.9.0 manifest.
  EXPECT_EQ(requests(), 2u);
  EXPECT_EQ(cached(), valid_manifest());
}

TEST_F(UpdateCheckTest, FailedCheckLeavesEverythingAsTheLastSuccessfulOne) {
  server_.publish(valid_manifest());
  ASSERT_TRUE(check());
  const auto status_before = status();
  const auto cache_before = cached();
  const auto log_before = log();

  auto no_payload = valid_manifest();
  no_payload.client.version = "2.0.0";
  // Only the case of the platform key differs, and "LINUX-X86_64" does not match linux-x86_64, so
  // this manifest offers no client for this platform. Its version 2.0.0 makes any write from a
  // failed check show up as a change.
  no_payload.client.platforms = {{"LINUX-X86_64", no_payload.client.platforms.at("linux-x86_64")}};
  const struct {
    const char* name;
    std::function<void()> publish;
    std::string message;
  } cases[] = {
      {"manifest_missing",
       [&] {
         server_.http().get(
             "/manifest/manifest.json",
             [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
       },
       "manifest fetch failed: HTTP status client error (404 Not Found) for url (" +
           server_.manifest_url() + ")"},
      {"signed_by_another_key",
       [&] {
         auto doc = testing::manifest_json(no_payload);
         server_.publish(doc, testing::MinisignKey().sign(doc));
       },
       "update source not trusted"},
      {"no_client_payload_for_this_platform", [&] { server_.publish(no_payload); },
       "manifest has no client payload for platform 'linux-x86_64'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.publish();
    auto result = check();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.message);
    EXPECT_EQ(status(), status_before);
    EXPECT_EQ(cached(), cache_before);
    EXPECT_EQ(log(), log_before);
  }
}

TEST_F(UpdateCheckTest, PoisonedCacheLockChangesNothing) {
  server_.publish(valid_manifest());
  poison(state_.cached_manifest);
  const auto status_before = status();
  // The check fails at the cache lock, and status, cache and log all stay as they were.
  auto result = check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kPoisoned);
  EXPECT_EQ(status(), status_before);
  EXPECT_EQ(cached(), std::nullopt);
  EXPECT_EQ(log(), "");
}

TEST_F(UpdateCheckTest, PoisonedStatusLockKeepsTheNewCacheOnly) {
  server_.publish(valid_manifest());
  poison(state_.status);
  const auto status_before = status();
  // The new manifest is cached before the status lock is reached, so it stays cached while status
  // and log are untouched.
  auto result = check();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kPoisoned);
  EXPECT_EQ(cached(), valid_manifest());
  EXPECT_EQ(status(), status_before);
  EXPECT_EQ(log(), "");
}

TEST_F(UpdateCheckTest, LogThatCannotBeWrittenDoesNotFailTheCheck) {
  // A directory at the log's path makes writing the log fail; the check still succeeds and updates
  // status and cache.
  std::filesystem::create_directories(data() / "launcher.log");
  server_.publish(valid_manifest());
  auto result = check();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(status().manifest_version, "1.4.0");
  EXPECT_EQ(cached(), valid_manifest());
}

TEST_F(UpdateCheckTest, CurrentManifestServesTheCacheWithoutARequest) {
  auto m = valid_manifest();
  // The cached manifest lacks its runtime section, unlike the published one, so getting it back as
  // is shows the cache was served.
  m.runtime.reset();
  set_cache(m);
  server_.publish(valid_manifest());
  auto result = current();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, m);
  EXPECT_EQ(requests(), 0u);
}

TEST_F(UpdateCheckTest, CurrentManifestFetchesOnFirstUseAndCachesIt) {
  server_.publish(valid_manifest());
  auto first = current();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, valid_manifest());
  EXPECT_EQ(cached(), valid_manifest());
  ASSERT_TRUE(current());
  // The second call comes from the cache: the two requests are the first call's manifest and
  // signature.
  EXPECT_EQ(requests(), 2u);
}

TEST_F(UpdateCheckTest, CurrentManifestCachesNothingWhenTheFetchFails) {
  // Nothing is published, so the manifest request gets a 404. Each attempt makes only that one
  // request and caches nothing, so the next attempt asks again.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto result = current();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "manifest fetch failed: HTTP status client error (404 Not Found) "
              "for url (" +
                  server_.manifest_url() + ")");
    EXPECT_EQ(cached(), std::nullopt);
    EXPECT_EQ(requests(), static_cast<std::size_t>(attempt));
  }
}

TEST_F(UpdateCheckTest, CurrentManifestWithThePoisonedCacheLock) {
  server_.publish(valid_manifest());
  poison(state_.cached_manifest);
  auto on_entry = current();
  ASSERT_FALSE(on_entry);
  EXPECT_EQ(on_entry.error(), kPoisoned);
  // The poisoned lock is noticed before any request is made.
  EXPECT_EQ(requests(), 0u);
}

TEST_F(UpdateCheckTest, CurrentManifestDiscardsAFetchWhenTheLockIsPoisonedMeanwhile) {
  const auto doc = testing::manifest_json(valid_manifest());
  const auto signature = server_.key().sign(doc);
  server_.publish(doc, signature);
  server_.http().get("/manifest/manifest.json.minisig",
                     [&](const httplib::Request&, httplib::Response& res) {
                       poison(state_.cached_manifest);
                       res.set_content(signature, "application/octet-stream");
                     });
  auto result = current();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kPoisoned);
  // The fetched and verified manifest is dropped, although both requests were made.
  EXPECT_EQ(cached(), std::nullopt);
  EXPECT_EQ(requests(), 2u);
}

}  // namespace
}  // namespace vornhold::manifest
