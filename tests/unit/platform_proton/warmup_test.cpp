/*
 * Runs warm_up_prefix against a fake Proton script that records each call's arguments and
 * environment, then checks what the fake was given, the log left behind and whether the prefix is
 * ready. Further cases cover a warm-up that fails, hangs or cannot start, directories blocked by
 * plain files, marks and log names planted as links or folder trees, and the error text of the log
 * helpers. The DataDirTest fixture supplies the root, data, runtime and client paths these tests
 * build on.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/compatdata.hpp"
#include "platform/linux/proton_env.hpp"
#include "platform/linux/proton_log.hpp"
#include "platform/linux/proton_watch.hpp"
#include "support/data_dir_fixture.hpp"
#include "support/fake_proton.hpp"
#include "support/fs.hpp"

namespace vornhold::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EnvVar;

// Puts the fake Proton in runtime/proton-9 before each test; record_ is set up with the fixture,
// so every call the fake makes is written under root/records.
class WarmUpPrefix : public testing::DataDirTest {
 protected:
  void SetUp() override { testing::write_fake_proton(proton_dir()); }
  fs::path proton_dir() const { return runtime() / "proton-9"; }
  fs::path records() const { return root() / "records"; }
  std::string warmup_log() const { return testing::read_file(data() / "proton-warmup.log"); }

  EnvVar record_{testing::fake_proton_record, (root() / "records").native()};
};

TEST_F(WarmUpPrefix, RunsProtonOnceInThePrefixWithItsEnvironment) {
  // Variables set as a bundled launcher's environment may look; the expectations below show the
  // preload and Python variables dropped, the .mount_ entry cut from PATH, Wayland forced to 0 and
  // an unrelated variable kept.
  EnvVar preload("LD_PRELOAD", "");
  EnvVar python("PYTHONHOME", "/image/usr");
  EnvVar path("PATH", "/tmp/.mount_abc/usr/bin:/usr/bin:/bin");
  EnvVar wayland("PROTON_ENABLE_WAYLAND", std::nullopt);
  EnvVar kept("VORNHOLD_PASSES_THROUGH", "yes");
  // 4096 bytes from an earlier run, longer than the new output, so any leftover would show if the
  // log were not truncated.
  testing::write_file(data() / "proton-warmup.log", std::string(4096, 'x'));
  // Left by a warm-up that was cut short: this one, finished, removes it.
  testing::write_file(data() / "compatdata" / warmup_pending_name, "");

  ASSERT_TRUE(warm_up_prefix(proton_dir()));

  auto calls = testing::recorded_proton_calls(records());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"run", "cmd", "/c", "exit"}));
  const auto& env = calls[0].env;
  EXPECT_EQ(env.at("STEAM_COMPAT_DATA_PATH"), (data() / "compatdata").native());
  EXPECT_EQ(env.at("STEAM_COMPAT_CLIENT_INSTALL_PATH"), client().native());
  EXPECT_EQ(env.at("PROTON_ENABLE_WAYLAND"), "0");
  EXPECT_EQ(env.at("PATH"), "/usr/bin:/bin");
  EXPECT_EQ(env.at("VORNHOLD_PASSES_THROUGH"), "yes");
  EXPECT_FALSE(env.contains("LD_PRELOAD"));
  EXPECT_FALSE(env.contains("PYTHONHOME"));
  EXPECT_TRUE(prefix_ready());
  // Truncated first, then standard output and error of this run only.
  EXPECT_EQ(warmup_log(), "fake proton: run cmd /c exit\nfake proton: on standard error\n");
}

// The mark is the launcher's own name: whatever was planted there goes before the mark is made,
// and nothing it led to is touched.
TEST_F(WarmUpPrefix, WhateverStandsAtTheMarkIsReplaced) {
  const fs::path mark = data() / "compatdata" / warmup_pending_name;
  const fs::path outside = root() / "outside";
  const struct {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"a folder tree", [&] { testing::write_file(mark / "deeper" / "file", "x"); }},
      {"a link to a file outside", [&] { fs::create_symlink(outside / "victim", mark); }},
      {"a link to a folder outside", [&] { fs::create_directory_symlink(outside, mark); }},
      {"a hard link to a file outside", [&] { fs::create_hard_link(outside / "victim", mark); }},
  };
  // Each case plants something at the mark, warms up, then removes compatdata so the next case
  // starts from nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(outside / "victim", "keep");
    fs::create_directories(mark.parent_path());
    c.plant();
    auto warmed = warm_up_prefix(proton_dir());
    ASSERT_TRUE(warmed) << warmed.error();
    // symlink_status so that a dangling link also counts as still being there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(mark)));
    EXPECT_TRUE(prefix_ready());
    EXPECT_EQ(testing::read_file(outside / "victim"), "keep");
    // A count of 1 shows the hard link at the mark was removed, not written through.
    EXPECT_EQ(fs::hard_link_count(outside / "victim"), 1u);
    fs::remove_all(data() / "compatdata");
  }
}

TEST_F(WarmUpPrefix, FailingRuns) {
  struct Case {
    const char* variable;
    const char* value;
    std::string error;
  };
  // The fake reads these variables to end with exit code 3 or to kill itself with SIGKILL; the
  // warm-up's message carries that status.
  const std::vector<Case> cases = {
      {testing::fake_proton_exit, "3", "proton prefix warmup exited with exit status: 3"},
      {testing::fake_proton_signal, "KILL", "proton prefix warmup exited with signal: 9 (SIGKILL)"},
  };
  for (const Case& c : cases) {
    EnvVar setting(c.variable, c.value);
    auto warmed = warm_up_prefix(proton_dir(), {.limit = 120s, .poll = 20ms});
    ASSERT_FALSE(warmed) << c.error;
    EXPECT_EQ(warmed.error(), c.error);
    EXPECT_FALSE(prefix_ready());
  }
}

// Whether the process has ended: gone, or a zombie that its new parent has yet to reap.
bool ended(pid_t pid) {
  // A missing file gives empty text, hence npos and true; the state is read after the last ')'
  // because the command name inside the parentheses may itself hold one.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close == std::string::npos || text.compare(close, 4, ") Z ") == 0;
}

TEST_F(WarmUpPrefix, TimeOutKillsAndReapsProtonWithWhatItStarted) {
  // Hang modes for the fake; it writes its own pid to the started file and, for every mode but
  // "1", a child's pid to that path with .child added.
  for (const char* hang : {"1", "children", "prefix"}) {
    EnvVar setting(testing::fake_proton_hang, hang);
    const fs::path started = root() / (std::string("started-") + hang);
    EnvVar report(testing::fake_proton_started, started.native());
    // Long enough for the stand-in to have written down its pids on a busy machine.
    auto warmed = warm_up_prefix(proton_dir(), {.limit = 5s, .poll = 20ms});
    ASSERT_FALSE(warmed) << hang;
    EXPECT_EQ(warmed.error(), "proton prefix warmup timed out (5 s)");
    const pid_t pid = std::stoi(testing::read_file(started));
    // Signal 0 sends nothing; ESRCH means the pid is gone, so Proton was both killed and reaped.
    EXPECT_EQ(::kill(pid, 0), -1) << hang;
    EXPECT_EQ(errno, ESRCH) << "the killed Proton was not reaped";
    // Proton had made `pfx` before it was killed: the prefix is still not ready.
    EXPECT_FALSE(prefix_ready()) << hang;
    if (std::string(hang) == "1") continue;
    const pid_t child = std::stoi(testing::read_file(started.native() + ".child"));
    // SIGKILL is sent before the wait, so the child is ending already; only its new parent's
    // reaping may take a moment on a busy machine.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!ended(child) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(ended(child)) << "what Proton started outlived the timed-out warm-up";
  }
}

TEST_F(WarmUpPrefix, ProtonThatCannotStart) {
  // No proton at this path, so spawn fails, yet the warm-up log already exists: it is created
  // before the spawn.
  auto warmed = warm_up_prefix(runtime() / "missing");
  ASSERT_FALSE(warmed);
  EXPECT_EQ(warmed.error(), "proton prefix warmup spawn: No such file or directory (os error 2)");
  EXPECT_TRUE(fs::exists(data() / "proton-warmup.log"));
}

TEST_F(WarmUpPrefix, DirectoriesThatCannotBeMade) {
  // A file where the compatdata directory goes makes its creation fail with EEXIST; the same is
  // then done to the client directory through proton_command.
  testing::write_file(data() / "compatdata", "");
  EXPECT_EQ(warm_up_prefix(proton_dir()).error(),
            "create compatdata dir: File exists (os error 17)");
  fs::remove(data() / "compatdata");
  fs::remove_all(client());
  testing::write_file(client(), "");
  EXPECT_EQ(proton_command(proton_dir() / "proton").error(),
            "create client dir: File exists (os error 17)");
  // Neither failure reached the fake, so nothing was recorded.
  EXPECT_TRUE(testing::recorded_proton_calls(records()).empty());
}

class CreateLogFile : public testing::DataDirTest {};

TEST_F(CreateLogFile, ReplacesLinksAndRefusesADirectory) {
  testing::write_file(root() / "outside", "keep");
  fs::create_directories(data());
  for (std::string_view name : {game_log_name, warmup_log_name}) {
    // Each log name starts as a link to a file outside; create_log_file must put a regular file in
    // its place and leave the target's text alone.
    fs::create_symlink(root() / "outside", data() / name);
    auto log = create_log_file(name);
    ASSERT_TRUE(log) << name << ": " << log.error();
    ASSERT_TRUE(support::write_all(log->get(), "new"));
    EXPECT_FALSE(fs::is_symlink(data() / name));
    EXPECT_EQ(testing::read_file(data() / name), "new");
  }
  EXPECT_EQ(testing::read_file(root() / "outside"), "keep");

  fs::remove(data() / warmup_log_name);
  // A directory at the log name is refused with EISDIR instead of being removed.
  fs::create_directories(data() / warmup_log_name);
  auto log = create_log_file(warmup_log_name);
  ASSERT_FALSE(log);
  EXPECT_EQ(log.error(), "create proton-warmup.log: Is a directory (os error 21)");
}

TEST_F(CreateLogFile, TruncatesAndWrites) {
  testing::write_file(data() / "proton.log", "earlier run");
  auto log = create_log_file(game_log_name);
  ASSERT_TRUE(log);
  ASSERT_TRUE(support::write_all(log->get(), "new"));
  EXPECT_EQ(testing::read_file(data() / "proton.log"), "new");
  // The helpers put their own prefix before the OS message they are given.
  EXPECT_EQ(clone_log_error("Bad file descriptor (os error 9)"),
            "clone proton.log: Bad file descriptor (os error 9)");
  EXPECT_EQ(launch_failed_error("Permission denied (os error 13)"),
            "launch failed: Permission denied (os error 13)");
}

TEST(CreateLogFileWithoutDataDir, PassesTheDataDirMessageOn) {
  testing::TempDir tmp;
  testing::write_file(tmp / "file", "");
  // The data dir lies below a regular file, so creating it fails with ENOTDIR, and create_log_file
  // passes that message on.
  EnvVar data("VORNHOLD_DATA_DIR", (tmp / "file" / "data").native());
  EXPECT_EQ(create_log_file(game_log_name).error(),
            "create app data dir: Not a directory (os error 20)");
}

}  // namespace
}  // namespace vornhold::platform
