/*
 * Checks how a client archive's layout is mapped into the client directory: a lone top folder that
 * holds the declared executable is lifted away, other layouts are used as they stand, and an
 * executable that cannot be found leaves the old client in place. Each case starts from a fresh
 * data directory holding the old client, installs the archive and compares the fixture's text of
 * the outcome, the client, staging and backup directories.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client_install_fixture.hpp"

namespace vornhold::install {
namespace {

using testing::entries_named;

class ArchiveLayoutTest : public testing::ClientInstallTest {};

// A successful install holds the archive's files plus install.json and version.txt, and leaves no
// staging or backup directory.
constexpr const char* kInstalled =
    "(success)\n"
    "client: [client.exe data/ data/a.pak install.json version.txt]\n"
    "staging: none\nbackup: none";
constexpr const char* kInstalledUnderBin =
    "(success)\n"
    "client: [bin/ bin/client.exe data/ data/a.pak install.json version.txt]\n"
    "staging: none\nbackup: none";
// A refused archive leaves the old client whole and no staging or backup behind.
constexpr const char* kMissing =
    "zip missing declared executable 'client.exe'\n"
    "client: [old.exe version.txt]\n"
    "staging: none\nbackup: none";

TEST_F(ArchiveLayoutTest, SingleTopFolderIsHoistedOnlyWhenItHoldsTheExecutable) {
  // An executable path with a folder in it, such as bin/client.exe, is also looked up below a lone
  // folder. In the last case Game/Game/client.exe matches, but lifting staging/Game/Game up to
  // staging/Game fails because that folder is not yet empty, and the staging directory stays as it
  // was left.
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    std::string executable;
    std::string expected;
  } cases[] = {
      {"files at the top", {"client.exe", "data/a.pak"}, "client.exe", kInstalled},
      {"one folder holding the executable",
       {"Game-1.2.3/client.exe", "Game-1.2.3/data/a.pak"},
       "client.exe",
       kInstalled},
      {"one folder with its own folder entries",
       {"Game/", "Game/data/", "Game/client.exe", "Game/data/a.pak"},
       "client.exe",
       kInstalled},
      {"executable in a sub-folder at the top",
       {"bin/client.exe", "data/a.pak"},
       "bin/client.exe",
       kInstalledUnderBin},
      {"executable in a sub-folder of the one folder",
       {"Game/bin/client.exe", "Game/data/a.pak"},
       "bin/client.exe",
       kInstalledUnderBin},
      {"one folder without the executable", {"Game/other.exe"}, "client.exe", kMissing},
      {"two folders", {"A/client.exe", "B/b.pak"}, "client.exe", kMissing},
      {"one folder and one file", {"Game/client.exe", "readme.txt"}, "client.exe", kMissing},
      {"one file that is not the executable", {"readme.txt"}, "client.exe", kMissing},
      {"a child named like its folder",
       {"Game/Game/client.exe"},
       "Game/client.exe",
       "hoist {staging}/Game/Game: Directory not empty (os error 39)\n"
       "client: [old.exe version.txt]\n"
       "staging: [Game/ Game/Game/ Game/Game/client.exe]\nbackup: none"},
  };
  for (const auto& c : cases) {
    // Removing the data directory each round keeps one case's leftovers from reaching the next.
    std::filesystem::remove_all(data());
    install_old_client();
    auto result = install(entries_named(c.entries), c.executable);
    EXPECT_EQ(outcome(result), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vornhold::install
