// A launcher killed in the middle of an install: a forked child runs download_client and is
// killed with SIGKILL at a named step or once the disk shows it has reached a stage. At that
// moment the client and the runtime must each be a whole tree (the old one, the new one, or
// none), and the next run must end with the whole new release.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "client_release.hpp"
#include "download/download_client.hpp"
#include "lib/install_meta.hpp"
#include "lib/installed_tree.hpp"
#include "platform/linux/compatdata.hpp"

namespace vornhold::download {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EnvVar;
using testing::TreeFiles;

// A bulky release: each archive holds 150 files of 2 KiB that do not compress, which makes a
// throttled download last, and 8 MiB of zeros, which makes an extraction last.
constexpr int kBulk = 150;
constexpr std::size_t kZeroMib = 8;

struct Release {
  testing::ClientBuild client;
  testing::RuntimeBuild runtime;
};

Release release(const std::string& client_version, const std::string& runtime_version, bool bulky) {
  Release r{testing::client_build(client_version), testing::runtime_build(runtime_version)};
  if (bulky) {
    r.client.bulk_files = r.runtime.bulk_files = kBulk;
    r.client.zero_mib = r.runtime.zero_mib = kZeroMib;
  }
  return r;
}

bool has_entries(const fs::path& dir) {
  std::error_code ec;
  return fs::is_directory(dir, ec) && !fs::is_empty(dir, ec);
}

// The download writes through a large buffer, so the partial file may stay empty for a while.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

class InstallCrash : public testing::ClientReleaseTest {
 protected:
  void SetUp() override {
    // The archives trickle out, so a download lasts long enough to be caught.
    server_.throttle(2ms);
    install_old_release();
  }

  // Releases with archives big enough for a stage to last.
  void go_bulky() {
    old_ = release("1.0.0", "8.0-1", true);
    new_ = release("2.0.0", "9.0-1", true);
    install_old_release();
  }

  // A data directory holding the whole old release, and the new one published.
  void install_old_release() {
    fs::remove_all(data());
    server_.publish(old_.client, old_.runtime);
    ASSERT_TRUE(play());
    server_.publish(new_.client, new_.runtime);
  }

  // Starts the install in a child that kills itself on reaching `stop_at`, if given.
  pid_t start(std::optional<std::string> stop_at = std::nullopt) {
    const DownloadClientOptions base = options();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    auto stop = [stop_at](std::string_view step) {
      if (stop_at && step == *stop_at) ::kill(::getpid(), SIGKILL);
    };
    platform::RuntimeInstallOptions runtime;
    runtime.checkpoint = stop;
    DownloadClientOptions with_stop = base;
    with_stop.checkpoint = stop;
    lib::AppState state(std::nullopt);
    testing::EventRecorder events;
    auto done =
        download_and_install_client(state, events, platform::client_installers(runtime), with_stop);
    if (!done) std::fprintf(stderr, "install failed: %s\n", done.error().c_str());
    ::_exit(done ? 0 : 1);
  }

  // Kills the child once `reached` holds; false when the child ended before that.
  ::testing::AssertionResult kill_when(pid_t pid, const std::function<bool()>& reached) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!reached() && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid)
        return ::testing::AssertionFailure()
               << "the install ended before the stage was reached, "
               << (WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "successfully" : "failing");
      std::this_thread::sleep_for(1ms);
    }
    ::kill(pid, SIGKILL);
    return ::testing::AssertionSuccess();
  }

  // Reaps the child and checks that it died by the kill.
  void expect_killed(pid_t pid) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the install ended by itself with status " << status;
  }

  void expect_whole_trees() {
    const TreeFiles client_now = has_entries(client()) ? client_tree() : TreeFiles{};
    EXPECT_TRUE(client_now.empty() || client_now == testing::client_files(old_.client) ||
                client_now == testing::client_files(new_.client))
        << "half-written client tree of " << client_now.size() << " files";
    const fs::path runtime_dir = runtime() / "proton-9";
    const TreeFiles runtime_now = has_entries(runtime_dir) ? runtime_tree() : TreeFiles{};
    EXPECT_TRUE(runtime_now.empty() || runtime_now == testing::runtime_files(old_.runtime) ||
                runtime_now == testing::runtime_files(new_.runtime))
        << "half-written runtime tree of " << runtime_now.size() << " files";
  }

  void expect_recovery() {
    lib::AppState state(std::nullopt);
    auto again = play(state);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(client_tree(), testing::client_files(new_.client));
    EXPECT_EQ(read(client() / "version.txt"), "2.0.0\n");
    auto meta = lib::read_install_meta();
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->version, "2.0.0");
    // A kill after the stamp leaves a current runtime that the next run does not record again;
    // the runtime lookup then finds it by its scan.
    EXPECT_TRUE(meta->runtime_dir == "proton-9" || !meta->runtime_dir);
    EXPECT_EQ(lib::find_proton_runtime(), runtime() / "proton-9");
    EXPECT_EQ(runtime_tree(), testing::runtime_files(new_.runtime));
    EXPECT_EQ(read(runtime() / "proton-9" / ".runtime-version"), "9.0-1\n");
    EXPECT_TRUE(platform::prefix_ready());
    EXPECT_EQ(state.status.lock()->installed_client_version, "2.0.0");
    // Whatever work folders the killed run left, the successful one cleared them.
    for (const auto& entry : fs::directory_iterator(data())) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.starts_with("client.staging-") || name.starts_with("client.backup-"))
          << "left behind: " << name;
    }
  }

  fs::path partial(const std::string& name) const {
    return data() / "downloads" / (name + ".partial");
  }

  Release old_ = release("1.0.0", "8.0-1", false);
  Release new_ = release("2.0.0", "9.0-1", false);
};

TEST_F(InstallCrash, KilledAtANamedStep) {
  for (const char* step : {"client downloaded", "client staged", "client backed up",
                           "client installed", "runtime downloaded", "runtime extracting",
                           "runtime backed up", "runtime promoted", "runtime stamped"}) {
    SCOPED_TRACE(step);
    expect_killed(start(step));
    expect_whole_trees();
    expect_recovery();
    install_old_release();
  }
}

TEST_F(InstallCrash, KilledWhileTheDiskShowsAStage) {
  go_bulky();
  struct Stage {
    const char* what;
    std::function<bool(pid_t)> reached;
  };
  const std::vector<Stage> stages = {
      {"client download",
       [this](pid_t) { return is_file(partial("client-linux-x86_64-2.0.0.zip")); }},
      {"client extraction",
       [this](pid_t pid) {
         return has_entries(data() / ("client.staging-" + std::to_string(pid)));
       }},
      {"runtime download",
       [this](pid_t) { return is_file(partial("runtime-linux-x86_64-9.0-1.tar.gz")); }},
      {"runtime extraction",
       [this](pid_t pid) {
         return has_entries(runtime() / (".staging-" + std::to_string(pid)) / "proton-9");
       }},
  };
  for (const Stage& stage : stages) {
    SCOPED_TRACE(stage.what);
    // A machine too busy to look while the stage lasts gets more tries; each one that missed the
    // stage ran to its end and is started again from the old release.
    ::testing::AssertionResult caught = ::testing::AssertionFailure();
    pid_t pid = -1;
    for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
      if (attempt > 0) install_old_release();
      pid = start();
      caught = kill_when(pid, [&] { return stage.reached(pid); });
    }
    ASSERT_TRUE(caught);
    expect_killed(pid);
    expect_whole_trees();
    expect_recovery();
    install_old_release();
  }
}

TEST_F(InstallCrash, KilledDuringTheWarmUp) {
  {
    EnvVar hang(testing::fake_proton_hang, "1");
    EnvVar started(testing::fake_proton_started, (root() / "proton.pid").native());
    const pid_t pid = start();
    ASSERT_TRUE(kill_when(pid, [this] { return fs::exists(root() / "proton.pid"); }));
    expect_killed(pid);
    // Proton outlived the launcher; it goes too, as a player's reboot would take it.
    ::kill(std::stoi(testing::read_file(root() / "proton.pid")), SIGKILL);
  }
  expect_whole_trees();
  EXPECT_EQ(read(runtime() / "proton-9" / ".runtime-version"), "9.0-1\n");
  expect_recovery();
}

TEST_F(InstallCrash, LeftOversOfAClientKilledBetweenItsRenames) {
  // What a kill between moving the old client aside and moving the new one in leaves: the old
  // tree under a dead process's backup name, the new one in its staging, no client.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string pid = std::to_string(ended);
  testing::write_file(data() / ("client.staging-" + pid) / "Vornhold.exe", "half");
  fs::rename(client(), data() / ("client.backup-" + pid));
  expect_recovery();
}

}  // namespace
}  // namespace vornhold::download
