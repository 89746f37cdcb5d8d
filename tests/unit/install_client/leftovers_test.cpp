#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "client_install_fixture.hpp"

namespace vornhold::install {
namespace {

using testing::entries_named;
using testing::read_file;
using testing::write_file;
namespace stdfs = std::filesystem;

class LeftoverTest : public testing::ClientInstallTest {};

TEST_F(LeftoverTest, OnlyThisProcessWorkDirectoriesAreCleared) {
  const std::string other = std::to_string(::getpid() + 1);
  write_file(data() / ("client.staging-" + other) / "kept.pak", "theirs");
  write_file(data() / ("client.backup-" + other) / "kept.pak", "theirs");
  // This process's own names as links: the links go, never what they lead to.
  write_file(root() / "elsewhere" / "precious", "mine");
  stdfs::create_directory_symlink(root() / "elsewhere", staging());
  stdfs::create_directory_symlink(root() / "elsewhere", backup());
  install_old_client();

  ASSERT_EQ(outcome(install(entries_named({"client.exe"}), "client.exe")),
            "(success)\nclient: [client.exe install.json version.txt]\n"
            "staging: none\nbackup: none");

  EXPECT_EQ(read_file(data() / ("client.staging-" + other) / "kept.pak"), "theirs");
  EXPECT_EQ(read_file(data() / ("client.backup-" + other) / "kept.pak"), "theirs");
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
