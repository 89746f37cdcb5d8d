/*
 * Tests three checks on the launcher's data directory. prefix_ready first creates compatdata
 * through compatdata_dir, then reports whether a finished Proton prefix is there.
 * has_backslash_names walks a tree for any file or directory name holding a backslash.
 * client_tree_needs_repair combines that walk with the recorded executable and the assets
 * directory. DataDirTest provides data(), client() and install_client.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/client_tree.hpp"
#include "platform/linux/compatdata.hpp"
#include "support/data_dir_fixture.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::platform {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

class PrefixReady : public testing::DataDirTest {};

// A "pfx" directory, or a link to one, is a marker, and so is a regular "version" file. Markers of
// the wrong kind, or dangling links, are not. The warm-up pending mark, in any form including a
// dangling link, makes the answer false.
TEST_F(PrefixReady, MarkersDecide) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> lay_out;
    bool ready;
  };
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&) {}, false},
      {"pfx directory", [](const fs::path& c) { fs::create_directories(c / "pfx"); }, true},
      {"pfx regular file", [](const fs::path& c) { write_file(c / "pfx", ""); }, false},
      {"version regular file", [](const fs::path& c) { write_file(c / "version", "1"); }, true},
      {"version directory", [](const fs::path& c) { fs::create_directories(c / "version"); },
       false},
      {"pfx link to a directory",
       [](const fs::path& c) {
         fs::create_directories(c / "real");
         fs::create_directory_symlink("real", c / "pfx");
       },
       true},
      {"version link to nowhere",
       [](const fs::path& c) { fs::create_symlink("missing", c / "version"); }, false},
      // A warm-up that never finished: Proton's own markers are there, the prefix is not made.
      {"both markers beside the warm-up mark",
       [](const fs::path& c) {
         fs::create_directories(c / "pfx");
         write_file(c / "version", "1");
         write_file(c / warmup_pending_name, "");
       },
       false},
      {"a dangling link as the warm-up mark",
       [](const fs::path& c) {
         fs::create_directories(c / "pfx");
         fs::create_symlink("missing", c / warmup_pending_name);
       },
       false},
  };
  for (const Case& c : cases) {
    const fs::path compatdata = data() / "compatdata";
    // Each case starts from an empty compatdata so markers from earlier cases do not carry over.
    fs::remove_all(compatdata);
    fs::create_directories(compatdata);
    c.lay_out(compatdata);
    EXPECT_EQ(prefix_ready(), c.ready) << c.what;
  }
}

// prefix_ready creates compatdata as a side effect, so a fresh data directory answers false but
// leaves the directory behind.
TEST_F(PrefixReady, CreatesCompatdataAndAnswersFalse) {
  EXPECT_FALSE(prefix_ready());
  EXPECT_TRUE(fs::is_directory(data() / "compatdata"));
  auto dir = compatdata_dir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, data() / "compatdata");
}

// When a regular file takes the name, creation fails with this OS error text, and prefix_ready
// answers false instead of failing.
TEST_F(PrefixReady, CompatdataThatCannotBeMade) {
  write_file(data() / "compatdata", "a file");
  EXPECT_EQ(compatdata_dir().error(), "create compatdata dir: File exists (os error 17)");
  EXPECT_FALSE(prefix_ready());
}

// Only names are searched, byte by byte, so invalid UTF-8 beside a backslash still matches.
// Directory links are followed only when their target lies inside the tree, and cycles end. A tree
// that does not exist answers false.
TEST(HasBackslashNames, SearchesNamesOnlyAndFollowsLinksInsideTheTreeOnce) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> lay_out;
    bool found;
  };
  const std::vector<Case> cases = {
      {"plain tree", [](const fs::path& d) { write_file(d / "a/b/c/file.txt", ""); }, false},
      {"file three deep", [](const fs::path& d) { write_file(d / "a/b/c/x\\y.txt", ""); }, true},
      {"directory name", [](const fs::path& d) { fs::create_directories(d / "a/dir\\x"); }, true},
      {"link cycle without a backslash",
       [](const fs::path& d) {
         fs::create_directories(d / "a/b");
         // "up" leads back to the tree root and "self" to a, so both close cycles.
         fs::create_directory_symlink("../..", d / "a/b/up");
         fs::create_directory_symlink("..", d / "a/self");
       },
       false},
      {"behind a link that leads out of the tree",
       [](const fs::path& d) {
         write_file(d.parent_path() / "other/in\\side", "");
         fs::create_directory_symlink(d.parent_path() / "other", d / "linked");
         fs::create_directory_symlink("../other", d / "relative");
       },
       false},
      {"a link to a sibling whose name starts like the tree's",
       [](const fs::path& d) {
         // "tree2" begins with "tree", so the inside-the-tree test must compare path components,
         // not text prefixes.
         write_file(d.parent_path() / "tree2/in\\side", "");
         fs::create_directory_symlink("../tree2", d / "linked");
       },
       false},
      {"a link up to a folder that holds the tree",
       [](const fs::path& d) {
         write_file(d.parent_path() / "in\\side", "");
         fs::create_directory_symlink("..", d / "up");
       },
       false},
      // Were this followed, every check would walk the whole file system.
      {"a link to the root",
       [](const fs::path& d) { fs::create_directory_symlink("/", d / "root"); }, false},
      {"invalid UTF-8 beside the backslash",
       [](const fs::path& d) { write_file(d / "a" / "\xff\\", ""); }, true},
  };
  for (const Case& c : cases) {
    testing::TempDir tmp;
    const fs::path dir = tmp / "tree";
    fs::create_directories(dir);
    c.lay_out(dir);
    EXPECT_EQ(has_backslash_names(dir), c.found) << c.what;
  }
  testing::TempDir tmp;
  EXPECT_FALSE(has_backslash_names(tmp / "missing"));
}

class ClientTreeNeedsRepair : public testing::DataDirTest {};

// With an install record, repair is needed when the executable's extension is exactly ".exe" and
// no assets directory exists. A link to a directory counts as one; a plain file does not. Upper
// case, a name that is only ".exe", or a later suffix never trigger it.
TEST_F(ClientTreeNeedsRepair, ExecutableAndAssets) {
  struct Case {
    std::string executable;
    std::function<void(const fs::path&)> assets;
    bool repair;
  };
  const auto none = [](const fs::path&) {};
  const auto directory = [](const fs::path& c) { fs::create_directories(c / "assets"); };
  const auto file = [](const fs::path& c) { write_file(c / "assets", ""); };
  const auto link_to_directory = [](const fs::path& c) {
    fs::create_directories(c / "real-assets");
    fs::create_directory_symlink("real-assets", c / "assets");
  };
  const std::vector<Case> cases = {
      {"bin/Game.exe", none, true},       {"bin/Game.exe", file, true},
      {"bin/Game.exe", directory, false}, {"bin/Game.exe", link_to_directory, false},
      {"bin/Game.EXE", none, false},      {"bin/Game", none, false},
      {"bin/.exe", none, false},          {"Game.tar.exe", none, true},
      {"Game.exe.bak", none, false},
  };
  for (const Case& c : cases) {
    // Clears the client tree so each case installs afresh.
    fs::remove_all(client());
    install_client(c.executable);
    c.assets(client());
    EXPECT_EQ(client_tree_needs_repair(), c.repair) << c.executable;
  }
}

// Backslash names alone force repair, even without an install record, and the need ends once they
// are removed.
TEST_F(ClientTreeNeedsRepair, BackslashNamesWithOrWithoutARecord) {
  EXPECT_FALSE(client_tree_needs_repair());
  write_file(client() / "data" / "maps\\one.bin", "");
  EXPECT_TRUE(client_tree_needs_repair());  // no install record needed
  fs::remove(client() / "data" / "maps\\one.bin");
  EXPECT_FALSE(client_tree_needs_repair());
  install_client("Game.exe");
  fs::create_directories(client() / "assets");
  EXPECT_FALSE(client_tree_needs_repair());
}

// A recorded executable missing from disk does not by itself call for repair.
TEST_F(ClientTreeNeedsRepair, RecordedExecutableMissing) {
  install_client("Game.exe");
  fs::remove(client() / "Game.exe");
  EXPECT_FALSE(client_tree_needs_repair());
}

}  // namespace
}  // namespace vornhold::platform
