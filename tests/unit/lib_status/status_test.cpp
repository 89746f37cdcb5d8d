/*
 * Tests how the launcher status is read from AppState and reported. status_snapshot copies the
 * check fields stored under state.status's lock, takes the installed client version from the value
 * AppState was built with, and derives playable from the installed tree; it ignores any stored
 * build_version and playable. A record left poisoned by a writer that threw yields start-up values
 * instead. status_json and launcher_log_line render a LauncherStatus, the latter together with an
 * UpdateCheck. append_launcher_log appends one such line to launcher.log in the data directory,
 * stays silent on failure, and does not write through the planted link or FIFO cases tested here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "lib/app_state.hpp"
#include "lib/launcher_log.hpp"
#include "lib/launcher_status.hpp"
#include "lib/version_file.hpp"
#include "support/data_dir_fixture.hpp"

namespace vornhold::lib {
namespace {

using testing::read_file;
using testing::write_file;
namespace stdfs = std::filesystem;

// A status writer that fails half-way through, leaving the record poisoned.
void poison(AppState& state) {
  // The lock guard is still alive when the exception unwinds through it, which is what leaves the
  // record poisoned; the catch keeps the throw from ending the test.
  try {
    auto status = state.status.lock();
    status->manifest_version = "half";
    throw std::runtime_error("failed mid-update");
  } catch (const std::runtime_error&) {
  }
}

// Stores the values a finished update check would leave, under a lock that is released when status
// goes out of scope.
void record_check(AppState& state) {
  auto status = state.status.lock();
  status->manifest_version = "1.1.0";
  status->last_check = "2026-12-14T16:05:09.120+00:00";
  status->generated_at = "2026-12-14T16:00:00Z";
}

class StatusSnapshotTest : public testing::DataDirTest {};

TEST_F(StatusSnapshotTest, FirstStartCreatesOnlyTheClientDirectory) {
  // On a first start no installed version is found on disk, so the snapshot equals a default
  // LauncherStatus, only an empty client directory is created, and no runtime directory appears.
  AppState state(read_installed_version());
  EXPECT_EQ(status_snapshot(state), LauncherStatus{});
  EXPECT_TRUE(stdfs::is_directory(client()));
  EXPECT_TRUE(stdfs::is_empty(client()));
  EXPECT_FALSE(stdfs::exists(runtime()));
}

TEST_F(StatusSnapshotTest, PlayableNeedsClientAndRuntime) {
  struct Case {
    const char* name;
    std::function<void()> make;
    bool playable;
    bool runtime_dir_created;
  } cases[] = {
      {"client without runtime", [&] { install_client(); }, false, true},
      {"runtime without client", [&] { install_runtime("proton-9.0"); }, false, true},
      {"executable gone",
       [&] {
         install_client();
         install_runtime("proton-9.0");
         // The record still names bin/Game.exe but the file is gone, which is enough to make the
         // client unplayable.
         stdfs::remove(client() / "bin/Game.exe");
       },
       false, true},
      {"client and runtime",
       [&] {
         install_client();
         install_runtime("proton-9.0");
       },
       true, true},
  };
  for (const auto& c : cases) {
    // Each case rebuilds the data directory so that earlier installs cannot leak into it.
    stdfs::remove_all(data());
    c.make();
    AppState state(std::nullopt);
    EXPECT_EQ(status_snapshot(state).playable, c.playable) << c.name;
    // Unlike a first start, every case here ends with a runtime directory, whether or not a
    // runtime was installed.
    EXPECT_EQ(stdfs::is_directory(runtime()), c.runtime_dir_created) << c.name;
  }
}

TEST_F(StatusSnapshotTest, CopiesTheRecordWithLiveValues) {
  install_client();
  install_runtime("proton-9.0");
  // The installed client version comes from the value AppState was built with, not from the
  // record.
  AppState state("1.0.0");
  record_check(state);
  {
    // Stored values that snapshots must not pass on.
    auto status = state.status.lock();
    // The snapshot ignores both of these: build_version stays at its default and playable is
    // recomputed as true from the installed client and runtime.
    status->build_version = "stale";
    status->playable = false;
  }
  LauncherStatus expected;
  expected.manifest_version = "1.1.0";
  expected.installed_client_version = "1.0.0";
  expected.last_check = "2026-12-14T16:05:09.120+00:00";
  expected.generated_at = "2026-12-14T16:00:00Z";
  expected.playable = true;
  EXPECT_EQ(status_snapshot(state), expected);
}

TEST_F(StatusSnapshotTest, PoisonedRecordGivesStartUpValues) {
  install_client();
  install_runtime("proton-9.0");
  AppState state("1.0.0");
  record_check(state);
  // After poisoning, the check values and even the installed version given to AppState are
  // dropped, yet playable is still derived from the installed client and runtime.
  poison(state);
  LauncherStatus expected;
  expected.playable = true;
  EXPECT_EQ(status_snapshot(state), expected);
}

// launcher_version and build_version are both written as 0.1.9 although the struct sets neither,
// and absent optionals become JSON null rather than being left out.
TEST(StatusJson, HasTheSevenMembersInOrder) {
  const LauncherStatus status{.manifest_version = std::nullopt,
                              .installed_client_version = "1.0.0",
                              .last_check = std::nullopt,
                              .generated_at = "g",
                              .playable = true};
  json::Value expected = json::Object{
      {"launcher_version", "0.1.9"},
      {"build_version", "0.1.9"},
      {"manifest_version", nullptr},
      {"installed_client_version", "1.0.0"},
      {"last_check", nullptr},
      {"generated_at", "g"},
      {"playable", true},
  };
  EXPECT_EQ(status_json(status), expected);
}

TEST(LauncherLogLine, WritesPlainAndOptionalForms) {
  const LauncherStatus none;
  const LauncherStatus full{
      .manifest_version = "1.1.0",
      .installed_client_version = "1.0.0",
      .last_check = "2026-12-14T16:05:09+00:00",
      .generated_at = "say \"hi\"\\\n\tit's caf\xc3\xa9\x01",
  };
  // The four UpdateCheck values map, in order, to launcher_update, client_update, target_launcher
  // and target_client in the line.
  struct Case {
    const LauncherStatus& status;
    UpdateCheck check;
    const char* line;
  } cases[] = {
      {none,
       {false, true, "0.1.9", "1.0.0"},
       "launcher=0.1.9 build=0.1.9 manifest=None installed_client=None last_check=None "
       "generated=None launcher_update=false client_update=true target_launcher=Some(\"0.1.9\") "
       "target_client=Some(\"1.0.0\")"},
      {full,
       {true, false, std::nullopt, std::nullopt},
       "launcher=0.1.9 build=0.1.9 manifest=Some(\"1.1.0\") installed_client=Some(\"1.0.0\") "
       "last_check=Some(\"2026-12-14T16:05:09+00:00\") "
       "generated=Some(\"say \\\"hi\\\"\\\\\\n\\tit's caf\xc3\xa9\\u{1}\") "
       "launcher_update=true client_update=false target_launcher=None target_client=None"},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher_log_line(c.status, c.check), c.line);
}

class LauncherLogTest : public testing::DataDirTest {};

TEST_F(LauncherLogTest, AppendsOneLinePerCallFromAFreshSnapshot) {
  AppState state(std::nullopt);
  const UpdateCheck check{false, true, "0.1.9", "1.1.0"};
  // With the umask cleared, the 0666 checked below is exactly the mode append_launcher_log creates
  // the file with.
  mode_t old = umask(0);
  append_launcher_log(state, check);
  umask(old);
  // The second line must show the newly recorded check, so each append takes its own snapshot
  // instead of reusing an earlier one.
  record_check(state);
  append_launcher_log(state, check);

  LauncherStatus checked = status_snapshot(state);
  EXPECT_EQ(read_file(data() / "launcher.log"), launcher_log_line(LauncherStatus{}, check) + "\n" +
                                                    launcher_log_line(checked, check) + "\n");
  EXPECT_EQ(stdfs::status(data() / "launcher.log").permissions(), stdfs::perms(0666));
}

TEST_F(LauncherLogTest, FailuresAreSilent) {
  AppState state(std::nullopt);
  // A directory in place of the log file makes the append fail; the call must neither throw nor
  // put anything inside that directory.
  stdfs::create_directories(data() / "launcher.log");
  append_launcher_log(state, UpdateCheck{});
  EXPECT_TRUE(stdfs::is_empty(data() / "launcher.log"));

  write_file(root() / "file", "x");
  // A data directory under a regular file cannot be created, and the file above it must be left as
  // it was.
  testing::EnvVar unusable("VORNHOLD_DATA_DIR", (root() / "file/data").string());
  append_launcher_log(state, UpdateCheck{});
  EXPECT_EQ(read_file(root() / "file"), "x");
}

TEST_F(LauncherLogTest, PlantedLinkOrFifoIsNotWrittenThrough) {
  AppState state(std::nullopt);
  write_file(root() / "target", "kept");
  struct Case {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"link to a file",
       [&] { stdfs::create_symlink(root() / "target", data() / "launcher.log"); }},
      {"dangling link",
       [&] { stdfs::create_symlink(root() / "created", data() / "launcher.log"); }},
      {"FIFO without a reader",
       [&] { ASSERT_EQ(mkfifo((data() / "launcher.log").c_str(), 0666), 0); }},
  };
  for (const auto& c : cases) {
    // Each case plants launcher.log afresh in an empty data directory.
    stdfs::remove_all(data());
    stdfs::create_directories(data());
    c.plant();
    append_launcher_log(state, UpdateCheck{});  // returns: a FIFO must not stall it
    // Neither link is followed: the target keeps its text, no file appears at the dangling link's
    // target, and the planted object itself is still there afterwards.
    EXPECT_EQ(read_file(root() / "target"), "kept") << c.name;
    EXPECT_FALSE(stdfs::exists(root() / "created")) << c.name;
    EXPECT_TRUE(stdfs::is_symlink(data() / "launcher.log") ||
                stdfs::is_fifo(data() / "launcher.log"))
        << c.name;
  }
}

}  // namespace
}  // namespace vornhold::lib
