#include "support/fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "support/temp_dir.hpp"

namespace vornhold::support {
namespace {

using testing::TempDir;
using testing::write_file;
namespace stdfs = std::filesystem;

TEST(OsErrorText, IsTheSystemDescriptionWithTheNumber) {
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

TEST(PathText, ReplacesInvalidBytes) {
  EXPECT_EQ(path_text("/data/caf\xc3\xa9/a\xff"
                      "b"),
            "/data/caf\xc3\xa9/a\xef\xbf\xbd"
            "b");
}

TEST(CreateDirAll, CreatesMissingParentsAndAcceptsExisting) {
  TempDir tmp;
  stdfs::path deep = tmp / "a/b/c";
  ASSERT_TRUE(create_dir_all(deep));
  EXPECT_TRUE(stdfs::is_directory(deep));
  EXPECT_TRUE(create_dir_all(deep));
  stdfs::create_directory_symlink(deep, tmp / "link");
  EXPECT_TRUE(create_dir_all(tmp / "link"));
}

TEST(CreateDirAll, UsesModeLessUmask) {
  TempDir tmp;
  mode_t old = umask(022);
  auto made = create_dir_all(tmp / "x/y");
  umask(old);
  ASSERT_TRUE(made);
  EXPECT_EQ(stdfs::status(tmp / "x").permissions(), stdfs::perms(0755));
  EXPECT_EQ(stdfs::status(tmp / "x/y").permissions(), stdfs::perms(0755));
}

TEST(CreateDirAll, ReportsTheFailingStep) {
  TempDir tmp;
  write_file(tmp / "file", "x");
  struct Case {
    const char* path;
    const char* error;
  } cases[] = {
      {"file/sub/deeper", "Not a directory (os error 20)"},
      {"file", "File exists (os error 17)"},
  };
  for (const auto& c : cases) {
    auto made = create_dir_all(tmp / c.path);
    ASSERT_FALSE(made) << c.path;
    EXPECT_EQ(made.error(), c.error) << c.path;
  }
}

TEST(FileStatus, FollowsLinksOnlyWhenAsked) {
  TempDir tmp;
  write_file(tmp / "file", "abc");
  stdfs::create_symlink(tmp / "file", tmp / "good");
  stdfs::create_symlink(tmp / "missing", tmp / "dangling");

  auto followed = file_status(tmp / "good");
  ASSERT_TRUE(followed);
  EXPECT_TRUE(followed->is_regular());
  EXPECT_EQ(followed->size, 3u);
  auto link = link_status(tmp / "good");
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->is_symlink());

  EXPECT_TRUE(link_status(tmp / "dangling"));
  auto dangling = file_status(tmp / "dangling");
  ASSERT_FALSE(dangling);
  EXPECT_EQ(dangling.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(file_status(tmp.path())->is_directory());
}

TEST(ReadUtf8File, ReadsTextAndRejectsTheRest) {
  TempDir tmp;
  write_file(tmp / "text", std::string("line\r\n\0caf\xc3\xa9", 12));
  write_file(tmp / "latin1", "caf\xe9");
  stdfs::create_directory(tmp / "dir");
  struct Case {
    const char* name;
    Result<std::string> expected;
  } cases[] = {
      {"text", std::string("line\r\n\0caf\xc3\xa9", 12)},
      {"latin1", fail("stream did not contain valid UTF-8")},
      {"missing", fail("No such file or directory (os error 2)")},
      {"dir", fail("Is a directory (os error 21)")},
  };
  for (const auto& c : cases) EXPECT_EQ(read_utf8_file(tmp / c.name), c.expected) << c.name;
}

TEST(OpenRegularFile, WritesRegularFilesAndRefusesLinksAndSpecialFiles) {
  TempDir tmp;
  write_file(tmp / "target", "kept");
  stdfs::create_symlink(tmp / "target", tmp / "link");
  stdfs::create_symlink(tmp / "missing", tmp / "dangling");
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);

  auto fresh = open_regular_file(tmp / "new", O_WRONLY | O_CREAT | O_APPEND);
  ASSERT_TRUE(fresh) << fresh.error();
  ASSERT_TRUE(write_all(fresh->get(), "line"));
  EXPECT_EQ(testing::read_file(tmp / "new"), "line");

  struct Case {
    const char* name;
    std::string message;
  };
  const Case cases[] = {
      {"link", "Too many levels of symbolic links (os error 40)"},
      {"dangling", "Too many levels of symbolic links (os error 40)"},
      {"fifo", "not a regular file"},
  };
  for (const auto& c : cases) {
    auto opened = open_regular_file(tmp / c.name, O_WRONLY | O_CREAT | O_APPEND);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.message) << c.name;
  }
  EXPECT_EQ(testing::read_file(tmp / "target"), "kept");
  EXPECT_FALSE(stdfs::exists(tmp / "missing"));
}

TEST(ReadUtf8File, RefusesAFifoWithoutWaitingForAWriter) {
  TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_utf8_file(tmp / "fifo"), fail("not a regular file"));
}

}  // namespace
}  // namespace vornhold::support
