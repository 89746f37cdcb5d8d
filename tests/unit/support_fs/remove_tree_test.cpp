// Tree removal: at any depth with a handful of descriptors, never through a link, and through
// folders whose owner bits were taken away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/deep_tree.hpp"
#include "support/fs.hpp"
#include "support/private_mounts.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::support {
namespace {

using testing::TempDir;
using testing::write_file;
namespace stdfs = std::filesystem;

bool gone(const stdfs::path& path) { return !stdfs::exists(stdfs::symlink_status(path)); }

// Files, links out of the tree and locked folders at every level of a tree far deeper than the
// descriptors allowed, and far longer as a path than any system call takes.
TEST(RemoveTree, RemovesATreeOfAnyDepthWithFewDescriptors) {
  TempDir tmp;
  const stdfs::path outside = tmp / "outside";
  write_file(outside / "victim", "keep");
  const stdfs::path top = tmp / "deep";
  testing::make_deep_tree(top, 3000, [&](int dir, std::size_t level) {
    if (level % 100 != 0) return;
    const int file = ::openat(dir, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    ASSERT_EQ(::symlinkat(outside.c_str(), dir, "to-outside"), 0);
    ASSERT_EQ(::symlinkat((outside / "victim").c_str(), dir, "to-victim"), 0);
    ASSERT_EQ(::mkdirat(dir, "locked", 0755), 0);
    const int locked = ::openat(dir, "locked", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(locked, 0);
    ASSERT_EQ(::mkdirat(locked, "inner", 0), 0);
    ::fchmod(locked, 0);
    ::close(locked);
  });
  {
    testing::ScopedFileLimit limit(64);
    remove_tree(top);
  }
  EXPECT_TRUE(gone(top));
  EXPECT_EQ(testing::read_file(outside / "victim"), "keep");
}

TEST(RemoveTree, RemovesWhatIsAtThePathNeverWhatALinkLeadsTo) {
  const struct {
    const char* name;
    std::function<void(const stdfs::path& at, const stdfs::path& outside)> plant;
  } cases[] = {
      {"a file", [](const stdfs::path& at, const stdfs::path&) { write_file(at, "x"); }},
      {"a link to a folder",
       [](const stdfs::path& at, const stdfs::path& outside) {
         stdfs::create_directory_symlink(outside, at);
       }},
      {"a link that leads nowhere",
       [](const stdfs::path& at, const stdfs::path& outside) {
         stdfs::create_symlink(outside / "nothing", at);
       }},
      {"a folder with a hard link to a file outside",
       [](const stdfs::path& at, const stdfs::path& outside) {
         stdfs::create_directories(at / "a" / "b");
         stdfs::create_hard_link(outside / "victim", at / "a" / "b" / "linked");
       }},
      {"a wide folder",
       [](const stdfs::path& at, const stdfs::path&) {
         for (int i = 0; i < 300; ++i)
           write_file(at / std::to_string(i % 7) / std::to_string(i), "w");
       }},
      {"a folder that only lets its owner through",
       [](const stdfs::path& at, const stdfs::path&) {
         write_file(at / "sub" / "file", "x");
         ::chmod((at / "sub").c_str(), 0100);
         ::chmod(at.c_str(), 0300);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const stdfs::path outside = tmp / "outside";
    write_file(outside / "victim", "keep");
    const stdfs::path at = tmp / "tree";
    c.plant(at, outside);
    remove_tree(at);
    EXPECT_TRUE(gone(at));
    EXPECT_EQ(testing::read_file(outside / "victim"), "keep");
    EXPECT_EQ(stdfs::hard_link_count(outside / "victim"), 1u);
  }
  TempDir tmp;
  remove_tree(tmp / "missing");  // nothing there: no failure to see, nothing made
  EXPECT_TRUE(gone(tmp / "missing"));
}

// A folder that cannot be removed (a mount point) ends the removal; it does not go round for ever
// and what stands beside it on the way out stays.
TEST(RemoveTree, AFolderThatCannotBeRemovedEndsTheRemoval) {
  TempDir tmp;
  const stdfs::path top = tmp / "tree";
  write_file(top / "a" / "mounted" / "inside", "x");
  write_file(top / "a" / "beside", "y");
  const std::string outcome = testing::in_private_mounts([&]() -> std::string {
    testing::bind_onto_itself(top / "a" / "mounted");
    remove_tree(top);
    if (!stdfs::is_directory(top / "a" / "mounted")) return "the mount point went";
    return "stopped";
  });
  EXPECT_EQ(outcome, "stopped");
}

}  // namespace
}  // namespace vornhold::support
