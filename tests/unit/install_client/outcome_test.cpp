/*
 * Runs the client install through one success and several failures, and checks the error text and
 * the client, staging and backup trees that the fixture's outcome() renders for each. Each case
 * clears the data directory, may install an old client, writes the archive, and may break one
 * entry's CRC-32. It then installs through run(), which moves into a child with private mounts
 * only when the case sets up mounts. The expected text's first line is the install's message and
 * the following lines list the trees. The client line is checked again in this process. A second
 * test declares executables that escape the client directory and expects a refusal that leaves the
 * old client as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client_install_fixture.hpp"
#include "support/private_mounts.hpp"

namespace vornhold::install {
namespace {

using testing::entries_named;
namespace stdfs = std::filesystem;

// Adds a runner that is aware of mounts and a reader for the client line of an outcome text.
class InstallOutcomeTest : public testing::ClientInstallTest {
 protected:
  // Runs in a child with private mounts when the case sets up mounts, so those never outlive it.
  std::string run(const std::function<void()>& mounts) {
    // Without mounts the install runs in this process. Otherwise the lambda's string comes back
    // from the child as run's result, and the staging and backup listings are taken where the
    // mounts are visible.
    if (!mounts) return outcome(install("client.exe"));
    return testing::in_private_mounts([&] {
      mounts();
      return outcome(install("client.exe"));
    });
  }

  // Takes the text between the first and second newline. Example: for "(success)\nclient:
  // [a]\nstaging: none" the first newline is at 9, start is 10, and the result is "client: [a]".
  // With no newline, npos + 1 wraps to 0 and the whole text is returned.
  static std::string client_line(const std::string& text) {
    std::size_t start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
  }
};

TEST_F(InstallOutcomeTest, EachFailureLeavesTheTreesAsDescribed) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    bool old_client;
    std::string damaged_entry;     // its CRC-32 is broken after the archive is written
    std::function<void()> mounts;  // made before the install, in a child of the test
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"first install",
       {"client.exe"},
       false,
       "",
       nullptr,
       "(success)\nclient: [client.exe install.json version.txt]\nstaging: none\nbackup: none"},
      {"extraction fails",
       {"a.pak", "client.exe"},
       true,
       "client.exe",
       nullptr,
       "extract {staging}/client.exe: Invalid checksum\nclient: [old.exe version.txt]\n"
       "staging: [a.pak client.exe]\nbackup: none"},
      {"archive holds folders at the record names",
       {"client.exe", "version.txt/", "install.json/", "install.json/inner"},
       true,
       "",
       nullptr,
       "(success)\nclient: [client.exe install.json version.txt]\nstaging: none\nbackup: none"},
      {"staging cannot be created",
       {"client.exe"},
       true,
       "",
       [this] {
         // A plain file at the staging path makes the directory's creation fail with EEXIST.
         // Binding the file onto itself makes it a mount point, which cannot be unlinked while
         // mounted, so the install cannot clear it out of the way.
         testing::write_file(staging(), "in the way");
         testing::bind_onto_itself(staging());
       },
       "create staging: File exists (os error 17)\nclient: [old.exe version.txt]\n"
       "staging: none\nbackup: none"},
      {"old client cannot be moved aside",
       {"client.exe"},
       true,
       "",
       [this] { testing::bind_onto_itself(client()); },
       "backup current client: Device or resource busy (os error 16)\n"
       "client: [old.exe version.txt]\nstaging: [client.exe]\nbackup: none"},
      {"promotion fails",
       {"client.exe"},
       true,
       "",
       [this] {
         // A tmpfs on the staging directory makes it a mount point, so moving it into place fails
         // with EBUSY. The extracted client.exe sits on that tmpfs and is listed from inside the
         // child.
         stdfs::create_directories(staging());
         testing::mount_tmpfs(staging());
       },
       "promote staging: Device or resource busy (os error 16)\n"
       "client: [old.exe version.txt]\nstaging: [client.exe]\nbackup: none"},
      {"promotion of a first install fails",
       {"client.exe"},
       false,
       "",
       [this] {
         // With no old client nothing is backed up, so the failed promotion leaves an empty client
         // tree instead of a restored one.
         stdfs::create_directories(staging());
         testing::mount_tmpfs(staging());
       },
       "promote staging: Device or resource busy (os error 16)\n"
       "client: []\nstaging: [client.exe]\nbackup: none"},
  };
  // Each case starts from an empty data directory, so nothing one case leaves behind reaches the
  // next.
  for (const auto& c : cases) {
    stdfs::remove_all(data());
    if (c.old_client) install_old_client();
    testing::write_zip(archive(), entries_named(c.entries));
    // The CRC-32 is broken only after the archive is complete, so the damage shows up during
    // extraction rather than while the archive is written.
    if (!c.damaged_entry.empty()) testing::corrupt_zip_crc(archive(), c.damaged_entry);
    EXPECT_EQ(run(c.mounts), c.expected) << c.name;
    // A rolled-back client lives on the real disk, so this process sees it too.
    EXPECT_EQ("client: " + testing::tree_text(client()), client_line(c.expected)) << c.name;
  }
}

// Each declared path is absolute, climbs out with "..", or is ".." itself. The archive holds
// client.exe at two places, so a refusal cannot come from a missing file.
TEST_F(InstallOutcomeTest, ExecutableOutsideTheTreeIsRefusedBeforeAnythingIsTouched) {
  // Each would be found if the path were followed: one beside the staging directory, one rooted.
  testing::write_file(data() / "outside.exe", "elsewhere");
  // The absolute case names this file, whose presence would let a followed path succeed.
  testing::write_file(root() / "outside.exe", "elsewhere");
  const std::string absolute = (root() / "outside.exe").string();
  for (const std::string& executable : {absolute, std::string("../outside.exe"),
                                        std::string("bin/../../outside.exe"), std::string("..")}) {
    // The client is rebuilt on every pass, so each path meets the same old tree and the expected
    // text can name it.
    stdfs::remove_all(client());
    install_old_client();
    testing::write_zip(archive(), entries_named({"client.exe", "bin/client.exe"}));
    EXPECT_EQ(outcome(install(executable)),
              "declared executable '" + executable +
                  "' is not a relative path inside the client directory\n"
                  "client: [old.exe version.txt]\nstaging: none\nbackup: none")
        << executable;
  }
}

}  // namespace
}  // namespace vornhold::install
