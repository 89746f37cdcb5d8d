#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client_install_fixture.hpp"

namespace vornhold::install {
namespace {

using testing::entries_named;
using testing::read_file;
using testing::write_file;
namespace stdfs = std::filesystem;

class LeftoverTest : public testing::ClientInstallTest {};

// The id of a process that has ended: a child that exits at once, reaped.
std::string ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return std::to_string(child);
}

TEST_F(LeftoverTest, WorkDirectoriesOfEndedLaunchersGoAfterThePromotion) {
  const std::string ended = ended_process();
  struct Case {
    std::string name;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"client.staging-" + ended, true},
      {"client.backup-" + ended, true},
      // A process that is running (pid 1 always is) may still be installing.
      {"client.staging-1", false},
      {"client.backup-1", false},
      // Names the launcher never writes are nobody's work folders.
      {"client.staging-0", false},
      {"client.staging-0" + ended, false},
      {"client.staging-" + ended + "x", false},
      {"client.staging--" + ended, false},
      {"client.staging-99999999999999999999", false},
      {"client.old-" + ended, false},
  };
  for (const auto& c : cases) write_file(data() / c.name / "left.pak", "theirs");
  // A link at an ended launcher's name goes itself, never what it leads to.
  write_file(root() / "elsewhere" / "precious", "mine");
  const stdfs::path link = data() / ("client.backup-" + ended_process());
  stdfs::create_directory_symlink(root() / "elsewhere", link);
  install_old_client();

  ASSERT_EQ(outcome(install(entries_named({"client.exe"}), "client.exe")),
            "(success)\nclient: [client.exe install.json version.txt]\n"
            "staging: none\nbackup: none");

  for (const auto& c : cases) EXPECT_EQ(stdfs::exists(data() / c.name), !c.removed) << c.name;
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(link)));
  EXPECT_EQ(read_file(root() / "elsewhere" / "precious"), "mine");
}

// A failed install promotes nothing, so it clears nothing of anyone else's either.
TEST_F(LeftoverTest, AFailedInstallLeavesOtherWorkDirectories) {
  const std::string ended = ended_process();
  write_file(data() / ("client.staging-" + ended) / "left.pak", "theirs");
  install_old_client();
  ASSERT_FALSE(install(entries_named({"other.exe"}), "client.exe"));
  EXPECT_EQ(read_file(data() / ("client.staging-" + ended) / "left.pak"), "theirs");
}

TEST_F(LeftoverTest, ThisProcessWorkDirectoriesAreClearedAsLinksNotFollowed) {
  // This process's own names as links: the links go, never what they lead to.
  write_file(root() / "elsewhere" / "precious", "mine");
  stdfs::create_directories(data());
  stdfs::create_directory_symlink(root() / "elsewhere", staging());
  stdfs::create_directory_symlink(root() / "elsewhere", backup());
  install_old_client();

  ASSERT_EQ(outcome(install(entries_named({"client.exe"}), "client.exe")),
            "(success)\nclient: [client.exe install.json version.txt]\n"
            "staging: none\nbackup: none");

  EXPECT_EQ(read_file(root() / "elsewhere" / "precious"), "mine");
  for (const auto& entry : stdfs::directory_iterator(data()))
    EXPECT_FALSE(entry.path().filename().string().ends_with("-" + pid())) << entry.path();
}

TEST_F(LeftoverTest, StagingLeftByAFailedExtractionIsClearedByTheNext) {
  install_old_client();
  testing::write_zip(archive(), entries_named({"stale.pak", "client.exe"}));
  testing::corrupt_zip_crc(archive(), "client.exe");
  ASSERT_FALSE(install("client.exe"));
  ASSERT_TRUE(stdfs::exists(staging() / "stale.pak"));

  EXPECT_EQ(outcome(install(entries_named({"client.exe"}), "client.exe")),
            "(success)\nclient: [client.exe install.json version.txt]\n"
            "staging: none\nbackup: none");
}

}  // namespace
}  // namespace vornhold::install
