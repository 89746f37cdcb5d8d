// The launcher self-update against a loopback HTTPS distribution server that serves a manifest
// signed with a real minisign key pair and the setup image it names.
#include "self_update/self_update.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "download/progress.hpp"
#include "support/data_dir_fixture.hpp"
#include "support/download_events.hpp"
#include "support/http_server.hpp"
#include "support/manifest_fixture.hpp"
#include "support/scoped_umask.hpp"
#include "support/sha256.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::self_update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::SentEvent;
using testing::write_file;

// The exact text the update command is rejected with even after the image was downloaded and
// verified; the tests compare it whole, so any change to the wording must be made here as well.
constexpr std::string_view kManual =
    "Linux launcher updates are not automatic yet — replace the AppImage manually";
// The one path the fixture serves the image at; offering() points the manifest's Linux entry here.
constexpr std::string_view kImagePath = "/launcher/vornhold-launcher.AppImage";

// Hex SHA-256 of the bytes, used both as the digest a manifest declares and inside the expected
// integrity error text.
std::string digest_of(std::string_view bytes) {
  support::Sha256 digest;
  digest.update(bytes);
  return support::to_hex(digest.finish());
}

// Bytes that differ from place to place, long enough to arrive in several chunks.
std::string make_image(std::size_t size) {
  std::string bytes(size, '\0');
  // Masking with 0xff keeps each value within one byte; the fixture makes 300'000 of them.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return bytes;
}

std::string setup_name(const std::string& version) {
  // The version goes in exactly as the manifest writes it, so "v0.2.0" gives
  // launcher-linux-x86_64-v0.2.0-setup.AppImage.
  return "launcher-linux-x86_64-" + version + "-setup.AppImage";
}

std::string full_event(std::uint64_t size) {
  // The payload of a progress event for a finished download: all size bytes out of size.
  return download::progress_json(download::progress_of(size, size));
}

class SelfUpdateTest : public testing::DataDirTest {
 protected:
  const std::string image = make_image(300'000);

  // Registered once in the constructor, so the image route is there for every test; both image and
  // server_ are already built when this body runs.
  SelfUpdateTest() { server_.http().get(std::string(kImagePath), testing::declared_body(image)); }

  // A signed manifest whose launcher section offers `version` with the image served here.
  manifest::Manifest offering(const std::string& version) const {
    // Start from a valid signed manifest and replace only the launcher version and the
    // linux-x86_64 entry, whose URL, digest and size all match the served image, so it verifies
    // unless a test alters one of them.
    auto m = testing::valid_manifest();
    m.launcher.version = version;
    m.launcher.platforms["linux-x86_64"] = {server_.http().url(kImagePath), digest_of(image),
                                            image.size()};
    return m;
  }
  void publish(const manifest::Manifest& m) { server_.publish(m); }

  SelfUpdateSettings settings() const {
    // Server settings plus default download settings, then the client is made to trust the test CA
    // that signed the loopback server's certificate.
    SelfUpdateSettings s{server_.settings(), {}};
    s.download.client.root_certificates = ca_.certificate_pem();
    // Short timeouts, so a hung request ends the test within seconds instead of stalling it.
    s.download.client.connect_timeout = 5s;
    s.download.client.total_timeout = 30s;
    s.download.base_wait = 1ms;
    return s;
  }

  // One press of UPDATE LAUNCHER: the message the page's call is rejected with.
  std::string press() { return apply_launcher_update(events_, state_, settings()); }

  fs::path downloads() const { return data() / "downloads"; }
  fs::path final_file(const std::string& version) const {
    return downloads() / setup_name(version);
  }
  fs::path partial_file(const std::string& version) const {
    // The download is written under the final name plus ".partial" and renamed once verified.
    return downloads() / (setup_name(version) + ".partial");
  }
  // The paths requested, in order.
  std::vector<std::string> requested() const {
    std::vector<std::string> paths;
    for (const auto& r : server_.http().requests()) paths.push_back(r.path);
    return paths;
  }
  std::vector<SentEvent> events() const { return events_.events(); }
  std::vector<std::string> downloads_content() const {
    std::vector<std::string> names;
    // An absent downloads directory reads as empty, so tests can check that nothing was written.
    if (!fs::exists(downloads())) return names;
    for (const auto& e : fs::directory_iterator(downloads()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The manifest and then its signature, the pair fetched before any image is requested.
  const std::vector<std::string> manifest_requests = {"/manifest/manifest.json",
                                                      "/manifest/manifest.json.minisig"};
  testing::TestCa ca_;
  // Declared after ca_ because members are built in declaration order and the server needs the CA
  // on construction.
  testing::ManifestServer server_{ca_};
  // Holds the cached manifest and the status; both persist between presses within one test, so
  // looping tests reset the cache themselves.
  lib::AppState state_{std::nullopt};
  testing::EventRecorder events_;
};

TEST_F(SelfUpdateTest, KeepsTheVerifiedImageUnderTheVersionAsWritten) {
  // Each newer than 0.1.9: by number, by differing as text (0.2 is no semantic version), or by
  // the build-metadata tie-break.
  for (const std::string version : {"0.2.0", "0.2", "v0.2.0", "0.1.9+1"}) {
    SCOPED_TRACE(version);
    // Clear the downloads, the cached manifest and the recorded events, so each version is fetched
    // and saved as if on a first press; without the cache reset the previous round's manifest
    // would be used.
    fs::remove_all(downloads());
    *state_.cached_manifest.lock() = std::nullopt;
    events_.clear();
    const auto requests_before = server_.http().requests().size();
    publish(offering(version));

    // Unlike press(), this returns the path of the kept image, or the error text.
    auto outcome = run_self_update(events_, state_, settings());
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, final_file(version));
    EXPECT_EQ(read_file(final_file(version)), image);
    EXPECT_EQ(downloads_content(), std::vector<std::string>{setup_name(version)});

    auto sent = events();
    ASSERT_GE(sent.size(), 2u);  // chunks as they arrive, then the verified end
    for (const auto& e : sent) EXPECT_EQ(e.name, "launcher-update-progress");
    EXPECT_EQ(sent.back().payload, full_event(image.size()));

    auto paths = requested();
    // Drop the earlier rounds' requests, leaving this round's manifest, signature and image.
    paths.erase(paths.begin(), paths.begin() + static_cast<long>(requests_before));
    EXPECT_EQ(paths, (std::vector<std::string>{manifest_requests[0], manifest_requests[1],
                                               std::string(kImagePath)}));
  }
}

TEST_F(SelfUpdateTest, CommandRejectsWithTheManualStepAndChangesNoStatus) {
  publish(offering("0.2.0"));
  // Snapshot taken before the press, to show the rejected command changes nothing in the status.
  const auto status_before = *state_.status.lock();
  EXPECT_EQ(press(), kManual);
  EXPECT_EQ(read_file(final_file("0.2.0")), image);
  EXPECT_EQ(*state_.status.lock(), status_before);
  EXPECT_EQ(state_.status.lock()->launcher_version, "0.1.9");
  // The manifest fetched on first use is cached, and the next press works from the cache.
  EXPECT_EQ(*state_.cached_manifest.lock(), offering("0.2.0"));
  // The server now offers the current version, yet the second press still downloads and rejects
  // with the manual step, because it works from the cached 0.2.0 manifest.
  publish(offering("0.1.9"));
  EXPECT_EQ(press(), kManual);
  EXPECT_EQ(requested().size(), 4u);  // manifest, signature and the image twice
}

TEST_F(SelfUpdateTest, CurrentLauncherSendsOneFullEventAndRequestsNothingMore) {
  // None is newer than 0.1.9: the same version, the same with a "v", an older one, and a
  // prerelease of it.
  for (const std::string version : {"0.1.9", "v0.1.9", "0.1.8", "0.1.9-rc.1"}) {
    SCOPED_TRACE(version);
    *state_.cached_manifest.lock() = std::nullopt;
    events_.clear();
    const auto requests_before = server_.http().requests().size();
    publish(offering(version));

    EXPECT_EQ(press(), "launcher is already up to date");
    EXPECT_EQ(events(),
              (std::vector<SentEvent>{{"launcher-update-progress", full_event(image.size())}}));
    EXPECT_EQ(server_.http().requests().size(), requests_before + 2);  // the manifest only
    // No downloads directory is even created when nothing needs downloading.
    EXPECT_FALSE(fs::exists(downloads()));
  }
}

// The image kept for the player is the very file that was verified, which no one else could write
// while it downloaded, whatever the umask.
TEST_F(SelfUpdateTest, TheKeptImageIsTheUsersAloneWhateverTheUmask) {
  // Masks that would leave the file open to group or others; the kept image must still be 0600.
  for (const mode_t mask : {mode_t{002}, mode_t{000}}) {
    SCOPED_TRACE(mask);
    fs::remove_all(downloads());
    testing::ScopedUmask scoped(mask);
    publish(offering("0.2.0"));
    ASSERT_EQ(press(), kManual);
    // symlink_status reads the entry at the final name itself, not whatever a link there might
    // point to.
    EXPECT_EQ(fs::symlink_status(final_file("0.2.0")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST_F(SelfUpdateTest, ACompletePartialIsFinalizedWithoutARequest) {
  publish(offering("0.2.0"));
  // A partial whose bytes are already the whole verified image, with the owner-only mode the
  // launcher gives its files.
  write_file(partial_file("0.2.0"), image);
  fs::permissions(partial_file("0.2.0"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(press(), kManual);
  // Only the manifest pair is requested: the partial is checked and renamed without fetching the
  // image.
  EXPECT_EQ(requested(), manifest_requests);
  EXPECT_EQ(events(),
            (std::vector<SentEvent>{{"launcher-update-progress", full_event(image.size())}}));
  EXPECT_EQ(read_file(final_file("0.2.0")), image);
  EXPECT_FALSE(fs::exists(partial_file("0.2.0")));
}

TEST_F(SelfUpdateTest, AnEarlierImageOfTheVersionIsReplacedAndOtherVersionsKept) {
  publish(offering("0.2.0"));
  write_file(final_file("0.2.0"), "left by an earlier press");
  // An image of another version, which the press must leave alone.
  write_file(final_file("0.1.10"), "another version");
  EXPECT_EQ(press(), kManual);
  EXPECT_EQ(read_file(final_file("0.2.0")), image);
  EXPECT_EQ(read_file(final_file("0.1.10")), "another version");
}

TEST_F(SelfUpdateTest, ALinkPlantedAtTheFinalNameIsReplacedNotFollowed) {
  publish(offering("0.2.0"));
  const auto outside = root() / "outside.txt";
  write_file(outside, "not the launcher's");
  fs::create_directories(downloads());
  // The final name points outside the downloads directory; the press must replace the link with a
  // file, not write through it.
  fs::create_symlink(outside, final_file("0.2.0"));
  EXPECT_EQ(press(), kManual);
  EXPECT_FALSE(fs::is_symlink(final_file("0.2.0")));
  EXPECT_EQ(read_file(final_file("0.2.0")), image);
  EXPECT_EQ(read_file(outside), "not the launcher's");
}

TEST_F(SelfUpdateTest, AFailedDownloadKeepsAnEarlierImageAndLeavesNoPartial) {
  // A well-formed digest that does not match the served image.
  const std::string wrong = digest_of("something else");
  const struct {
    const char* name;
    std::function<manifest::Manifest()> manifest;
    std::string message;
  } cases[] = {
      {"image missing",
       [&] {
         auto m = offering("0.2.0");
         m.launcher.platforms["linux-x86_64"].url = server_.http().url("/launcher/gone.AppImage");
         return m;
       },
       "download failed: HTTP 404 Not Found"},
      {"digest differs",
       [&] {
         auto m = offering("0.2.0");
         m.launcher.platforms["linux-x86_64"].sha256 = wrong;
         return m;
       },
       "payload integrity check failed (got " + digest_of(image) + ", expected " + wrong + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *state_.cached_manifest.lock() = std::nullopt;
    publish(c.manifest());
    // An earlier image under the final name that a failed download must not touch.
    write_file(final_file("0.2.0"), "left by an earlier press");
    EXPECT_EQ(press(), c.message);
    EXPECT_EQ(read_file(final_file("0.2.0")), "left by an earlier press");
    EXPECT_FALSE(fs::exists(partial_file("0.2.0")));
  }
}

TEST_F(SelfUpdateTest, AFailedRenameKeepsTheVerifiedPartial) {
  publish(offering("0.2.0"));
  // Writing a file inside the final name leaves a directory there, so the rename onto it fails
  // with error 21.
  write_file(final_file("0.2.0") / "occupied", "a directory stands at the final name");
  EXPECT_EQ(press(), "finalize launcher download: Is a directory (os error 21)");
  // The verified bytes stay in the partial, and its full progress event has already been sent.
  EXPECT_EQ(read_file(partial_file("0.2.0")), image);
  EXPECT_EQ(events().back().payload, full_event(image.size()));
}

TEST_F(SelfUpdateTest, WithoutATrustedManifestNothingIsSentOrWritten) {
  const struct {
    const char* name;
    std::function<void()> serve;
    std::string message;
  } cases[] = {
      {"manifest missing",
       [&] { server_.http().get("/manifest/manifest.json", testing::declared_body("", 404)); },
       "manifest fetch failed: HTTP status client error (404 Not Found) for url (" +
           server_.manifest_url() + ")"},
      {"signed with another key",
       [&] {
         // A fresh key pair, not the one the launcher trusts, so the signature fails to verify.
         testing::MinisignKey other;
         auto document = testing::manifest_json(offering("0.2.0"));
         // The document is served with a signature made by the other key instead of the fixture's
         // own.
         server_.publish(document, other.sign(document));
       },
       "update source not trusted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    EXPECT_EQ(press(), c.message);
    // Without a trusted manifest, no progress event is sent, no downloads directory is made and
    // nothing is cached.
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(fs::exists(downloads()));
    EXPECT_FALSE(*state_.cached_manifest.lock());
  }
}

}  // namespace
}  // namespace vornhold::self_update
