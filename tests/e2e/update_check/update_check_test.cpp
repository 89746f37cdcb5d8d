// The update check that the launcher page starts on its own, run in the real launcher under a
// real display against a loopback distribution server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "launcher_process.hpp"
#include "support/manifest_fixture.hpp"
#include "support/temp_dir.hpp"
#include "trusted_key.hpp"

namespace vornhold::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string some(const std::string& text) { return "Some(\"" + text + "\")"; }

// Seconds since the epoch of an RFC 3339 time's date and whole seconds, read as UTC.
std::time_t utc_seconds(const std::string& time) {
  std::tm fields{};
  strptime(time.c_str(), "%Y-%m-%dT%H:%M:%S", &fields);
  return timegm(&fields);
}

class StartUpUpdateCheck : public ::testing::Test {
 protected:
  fs::path log_file() const { return dir_ / "Vornhold" / "launcher.log"; }
  std::string launcher_output() const { return read_file(dir_ / "launcher-output.txt"); }

  // The launcher variant, its data, home and per-user directories all inside the test's
  // directory, fetching from `server`. The local time zone is not UTC, so that a time written
  // in local time instead of UTC shows.
  LauncherProcess start(const ManifestServer& server) {
    fs::create_directories(dir_ / "home");
    return LauncherProcess(VORNHOLD_TESTKEY_LAUNCHER,
                           {{"VORNHOLD_DATA_DIR", (dir_ / "Vornhold").string()},
                            {"VORNHOLD_MANIFEST_URL", server.manifest_url()},
                            {"HOME", (dir_ / "home").string()},
                            {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                            {"XDG_DATA_HOME", (dir_ / "data").string()},
                            {"XDG_CACHE_HOME", (dir_ / "cache").string()},
                            {"XDG_STATE_HOME", (dir_ / "state").string()},
                            {"TZ", "XST-05:45"}},
                           dir_ / "launcher-output.txt");
  }

  bool log_holds_a_line() const {
    std::error_code ec;
    return fs::exists(log_file(), ec) && read_file(log_file()).find('\n') != std::string::npos;
  }

  // Method, path and user agent of each request, in arrival order.
  static std::vector<std::string> requests_seen(const ManifestServer& server) {
    std::vector<std::string> seen;
    for (const auto& r : server.http().requests())
      seen.push_back(r.method + " " + r.path + " " + r.header("User-Agent"));
    return seen;
  }

  const std::vector<std::string> both_documents_asked_for = {
      "GET /manifest/manifest.json vornhold-launcher/0.1.9",
      "GET /manifest/manifest.json.minisig vornhold-launcher/0.1.9"};

 private:
  TempDir dir_;
};

TEST_F(StartUpUpdateCheck, WritesOneLogLineFromTheVerifiedManifest) {
  ManifestServer server;
  auto manifest = valid_manifest();
  auto document = manifest_json(manifest);
  server.publish(document, trusted_key().sign(document));

  auto before = std::time(nullptr);
  auto launcher = start(server);
  bool logged = poll_until([&] { return log_holds_a_line() || !launcher.running(); }, 120s);
  auto after = std::time(nullptr);
  launcher.end();
  ASSERT_TRUE(logged && log_holds_a_line())
      << ::testing::PrintToString(requests_seen(server)) << "\n"
      << launcher_output();

  const std::string log = read_file(log_file());
  std::smatch last_check;
  ASSERT_TRUE(
      std::regex_search(log, last_check, std::regex(R"re( last_check=Some\("([^"]*)"\))re")))
      << log;
  const std::string time = last_check[1];
  EXPECT_THAT(time,
              ::testing::MatchesRegex(R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2})"
                                      R"((\.[0-9]{3}|\.[0-9]{6}|\.[0-9]{9})?\+00:00)"));
  EXPECT_GE(utc_seconds(time), before) << time;
  EXPECT_LE(utc_seconds(time), after) << time;

  const std::string rest =
      last_check.prefix().str() + " last_check=<time>" + last_check.suffix().str();
  EXPECT_EQ(rest, "launcher=0.1.9 build=0.1.9 manifest=" + some(manifest.client.version) +
                      " installed_client=None last_check=<time> generated=" +
                      some(manifest.generated_at) +
                      " launcher_update=true client_update=true target_launcher=" +
                      some(manifest.launcher.version) +
                      " target_client=" + some(manifest.client.version) + "\n");
  EXPECT_EQ(requests_seen(server), both_documents_asked_for);
}

TEST_F(StartUpUpdateCheck, WritesNoLogLineForAManifestSignedWithAnotherKey) {
  ManifestServer server;
  server.publish(valid_manifest());  // signed with the server's own fresh key

  auto launcher = start(server);
  bool asked =
      poll_until([&] { return server.http().requests().size() >= 2 || !launcher.running(); }, 120s);
  // A line, if any came, is written right after the signature arrives.
  std::this_thread::sleep_for(500ms);
  launcher.end();
  ASSERT_TRUE(asked) << launcher_output();
  EXPECT_EQ(requests_seen(server), both_documents_asked_for);
  EXPECT_FALSE(fs::exists(log_file()));
}

}  // namespace
}  // namespace vornhold::testing
