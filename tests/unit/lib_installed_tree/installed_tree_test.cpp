/*
 * Exercises how the installed client executable and the runtime are located under the data
 * directory that testing::DataDirTest lays out, reached through its client(), runtime(), data()
 * and root() paths. InstalledClientTest checks that installed_client_executable reads the
 * install.json record, which path it returns, which records count as no client, and the exact text
 * of each failure. ProtonRuntimeTest checks which directory find_proton_runtime picks: first the
 * name recorded with the client, otherwise the greatest directory name that holds a usable proton
 * entry. It also checks that the runtime and client directories exist after every such call.
 */
#include "lib/installed_tree.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/data_dir_fixture.hpp"

namespace vornhold::lib {
namespace {

using testing::write_file;
namespace stdfs = std::filesystem;

class InstalledClientTest : public testing::DataDirTest {};

TEST_F(InstalledClientTest, NoUsableRecordMeansNoClient) {
  // The same failure is expected with no record at all and with a record that has no version
  // member, even though the executable that record names exists.
  const auto none = fail("no client installed — run an update first");
  EXPECT_EQ(installed_client_executable(), none);
  write_file(client() / "install.json", R"({"executable":"Game.exe","platform":"linux-x86_64"})");
  write_file(client() / "Game.exe", "MZ");
  EXPECT_EQ(installed_client_executable(), none);
}

TEST_F(InstalledClientTest, AnyObjectAtThePathCounts) {
  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"regular file", [&] { write_file(client() / "bin/Game", "MZ"); }},
      {"directory", [&] { stdfs::create_directories(client() / "bin/Game"); }},
      {"link to a file",
       [&] {
         write_file(client() / "bin/real.exe", "MZ");
         // The link target is relative, so it resolves against the bin directory that holds the
         // link.
         stdfs::create_symlink("real.exe", client() / "bin/Game");
       }},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty client directory, so an object left by an earlier case cannot
    // satisfy a later one.
    stdfs::remove_all(client());
    // After the fixture installs a client, the record is overwritten to name bin/Game, a path the
    // fixture did not create.
    install_client("bin/other.exe");
    write_file(client() / "install.json",
               R"({"version":"1","executable":"bin/Game","platform":"linux-x86_64"})");
    c.make();
    // A directory at the recorded path is accepted as well, so the only requirement is that
    // something exists there.
    EXPECT_EQ(installed_client_executable(), client() / "bin/Game") << c.name;
  }
}

TEST_F(InstalledClientTest, MissingOrDanglingExecutableNamesThePath) {
  install_client("bin/Game.exe");
  // Removing the executable leaves a valid record whose path no longer resolves.
  stdfs::remove(client() / "bin/Game.exe");
  const std::string missing = "installed executable missing at " +
                              (client() / "bin/Game.exe").string() + " (re-download required)";
  EXPECT_EQ(installed_client_executable(), fail(missing));
  // A dangling link at that path gives the same message, so the link is followed rather than
  // merely found; a link to a file, as in the test above, does count.
  stdfs::create_symlink("nowhere.exe", client() / "bin/Game.exe");
  EXPECT_EQ(installed_client_executable(), fail(missing));
}

TEST_F(InstalledClientTest, RecordPointingOutOfTheTreeIsNoClient) {
  // Each names something that exists: the data directory, a file beside the client directory,
  // and (read only as far as the NUL) the client's own "bin" directory.
  write_file(data() / "outside.exe", "MZ");
  write_file(client() / "bin/Game.exe", "MZ");
  const std::string planted[] = {"..", "../outside.exe", (data() / "outside.exe").string(),
                                 "bin\\u0000/Game.exe", "..\\u0000x"};
  for (const std::string& executable : planted) {
    write_file(client() / "install.json", "{\"version\":\"1\",\"executable\":\"" + executable +
                                              "\",\"platform\":\"linux-x86_64\"}");
    EXPECT_EQ(installed_client_executable(), fail("no client installed — run an update first"))
        << executable;
  }
}

TEST_F(InstalledClientTest, PathInTheMessageIsShownAsText) {
  // Only the data directory's own location can carry bytes that are not UTF-8.
  testing::EnvVar data_dir("VORNHOLD_DATA_DIR", std::nullopt);
  // With VORNHOLD_DATA_DIR unset, the data directory is taken from XDG_DATA_HOME, here a directory
  // whose name ends in the byte 0xff, which is not valid UTF-8.
  testing::EnvVar xdg("XDG_DATA_HOME", (root() / "xdg\xff").string());
  // The client directory then lies under Vornhold/client inside that directory.
  const stdfs::path client = root() / "xdg\xff/Vornhold/client";
  write_file(client / "install.json",
             R"({"version":"1","executable":"Game.exe","platform":"linux-x86_64"})");
  // The record exists but Game.exe does not, so the missing-executable message names the path,
  // with the invalid byte shown as the UTF-8 replacement character and every other byte unchanged.
  EXPECT_EQ(installed_client_executable(),
            fail("installed executable missing at " + root().string() +
                 "/xdg\xef\xbf\xbd/Vornhold/client/Game.exe (re-download required)"));
}

class ProtonRuntimeTest : public testing::DataDirTest {
 protected:
  // Creates a runtime directory whose proton entry is a symbolic link to a name that does not
  // exist.
  void dangling_proton(const std::string& name) const {
    stdfs::create_directories(runtime() / name);
    stdfs::create_symlink("missing", runtime() / name / "proton");
  }
};

TEST_F(ProtonRuntimeTest, PicksTheRecordedRuntimeElseTheGreatestName) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::optional<std::string> recorded;
    std::optional<std::string> expected;
  } cases[] = {
      {"nothing installed", [] {}, std::nullopt, std::nullopt},
      {"one runtime", [&] { install_runtime("proton-9.0"); }, std::nullopt, "proton-9.0"},
      {"names compare as bytes",
       [&] {
         // Compared byte by byte, '8' is greater than '1', so proton-8.0 outranks proton-10.0 even
         // though its version number is smaller.
         install_runtime("proton-10.0");
         install_runtime("proton-8.0");
       },
       std::nullopt, "proton-8.0"},
      {"bytes compare unsigned",
       [&] {
         // 0xff compares as unsigned, so it is greater than 'z'; a signed char comparison would
         // place it first instead.
         install_runtime("proton-z");
         install_runtime("proton-\xff");
       },
       std::nullopt, "proton-\xff"},
      {"a prefix sorts first",
       [&] {
         // When one name is a prefix of the other, the longer name is the greater.
         install_runtime("proton-9");
         install_runtime("proton");
       },
       std::nullopt, "proton-9"},
      {"left-over backup alone", [&] { install_runtime(".backup-123"); }, std::nullopt,
       ".backup-123"},
      {"left-over backup beside a runtime",
       [&] {
         // Names beginning with a dot are not skipped: alone, .backup-123 is chosen, but '.' sorts
         // below 'p', so beside proton-9.0 it loses.
         install_runtime(".backup-123");
         install_runtime("proton-9.0");
       },
       std::nullopt, "proton-9.0"},
      {"proton is a directory", [&] { stdfs::create_directories(runtime() / "proton-9.0/proton"); },
       std::nullopt, std::nullopt},
      {"proton is a dangling link", [&] { dangling_proton("proton-9.0"); }, std::nullopt,
       std::nullopt},
      {"proton is a link to a file",
       [&] {
         // A proton entry that links to a regular file outside the runtime directory counts, while
         // a directory or a dangling link in that place does not.
         write_file(root() / "elsewhere/proton", "#!/bin/sh\n");
         stdfs::create_directories(runtime() / "linked");
         stdfs::create_symlink(root() / "elsewhere/proton", runtime() / "linked/proton");
       },
       std::nullopt, "linked"},
      {"runtime is a link to a directory",
       [&] {
         write_file(root() / "elsewhere/proton", "#!/bin/sh\n");
         stdfs::create_directories(runtime());
         // The runtime entry itself may be a link to a directory; the path returned is the link's
         // own name under runtime(), not its target.
         stdfs::create_directory_symlink(root() / "elsewhere", runtime() / "linked");
       },
       std::nullopt, "linked"},
      {"files are not runtimes",
       [&] {
         install_runtime("proton-9.0");
         // A plain file sorts last but is not a directory, so it is passed over.
         write_file(runtime() / "zzz", "x");
       },
       std::nullopt, "proton-9.0"},
      {"recorded runtime wins",
       [&] {
         // The recorded name is chosen over proton-8.0, which would otherwise win the byte
         // comparison.
         install_runtime("proton-10.0");
         install_runtime("proton-8.0");
       },
       "proton-10.0", "proton-10.0"},
      {"recorded runtime without proton",
       [&] {
         // The recorded proton-9.9 has no proton entry, so the choice falls back to proton-8.0;
         // the greater name 9.9 is also skipped by the fallback, since it lacks proton too.
         stdfs::create_directories(runtime() / "proton-9.9");
         install_runtime("proton-8.0");
       },
       "proton-9.9", "proton-8.0"},
      {"recorded runtime outside the runtime directory",
       [&] {
         // A recorded ../planted would leave the runtime directory, so it is ignored even though
         // planted/proton exists.
         write_file(data() / "planted/proton", "#!/bin/sh\n");
         install_runtime("proton-8.0");
       },
       "../planted", "proton-8.0"},
      {"recorded runtime read short at a NUL",
       [&] {
         // The JSON escape makes the recorded name a-runtime followed by a NUL and x; it is not
         // cut short at the NUL to match the real a-runtime directory.
         install_runtime("a-runtime");
         install_runtime("proton-8.0");
       },
       "a-runtime\\u0000x", "proton-8.0"},
      {"recorded runtime with a dangling proton",
       [&] {
         dangling_proton("proton-9.9");
         install_runtime("proton-8.0");
       },
       "proton-9.9", "proton-8.0"},
  };
  for (const auto& c : cases) {
    // Each case rebuilds the data directory from nothing; elsewhere lies outside it and needs its
    // own removal.
    stdfs::remove_all(data());
    stdfs::remove_all(root() / "elsewhere");
    // Only cases with a recorded runtime get a client, and the second argument gives the runtime
    // name to record.
    if (c.recorded) install_client("Game.exe", c.recorded);
    c.make();
    std::optional<stdfs::path> expected;
    if (c.expected) expected = runtime() / *c.expected;
    EXPECT_EQ(find_proton_runtime(), expected) << c.name;
    // Even when nothing is found, both directories exist after the call.
    EXPECT_TRUE(stdfs::is_directory(runtime())) << c.name;
    EXPECT_TRUE(stdfs::is_directory(client())) << c.name;
  }
}

TEST_F(ProtonRuntimeTest, UnusableRuntimeDirectoryMeansNone) {
  // A regular file where the runtime directory should be gives no runtime rather than an error.
  write_file(runtime(), "not a directory");
  EXPECT_EQ(find_proton_runtime(), std::nullopt);
}

}  // namespace
}  // namespace vornhold::lib
