/*
 * Tests the file-system helpers: how error and path text are formed, directory creation, status
 * lookups, bounded UTF-8 reading, and the functions that open, create, replace or append to files
 * without following a final link or writing into special files. Errors come back as strings of the
 * form "<system description> (os error N)", so each expected message pins both the errno value and
 * its text. The PlantedNames fixture places each kind of entry (nothing, a file, a hard link, a
 * symbolic link, a dangling link, a FIFO) at the target name, and after each call it checks that a
 * victim file outside the tree keeps its content and mode 0644, and that no target of a dangling
 * link was created.
 */
#include "support/fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace vornhold::support {
namespace {

using testing::TempDir;
using testing::write_file;
namespace stdfs = std::filesystem;

// On this platform EACCES is 13 and ENOENT is 2, which the number in parentheses reflects.
TEST(OsErrorText, IsTheSystemDescriptionWithTheNumber) {
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

// The stray 0xff byte becomes U+FFFD, encoded as EF BF BD, while the valid two-byte é is kept. The
// literal is split so that "b" is not read as part of the hex escape.
TEST(PathText, ReplacesInvalidBytes) {
  EXPECT_EQ(path_text("/data/caf\xc3\xa9/a\xff"
                      "b"),
            "/data/caf\xc3\xa9/a\xef\xbf\xbd"
            "b");
}

// An existing directory, and a symbolic link to one, both count as success rather than as EEXIST.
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
  // umask is process-wide, so it is restored right after the call and before any assertion can end
  // the test early.
  mode_t old = umask(022);
  auto made = create_dir_all(tmp / "x/y");
  umask(old);
  ASSERT_TRUE(made);
  // 0777 less umask 022 gives 0755, and this holds for each level that was created, not just the
  // last one.
  EXPECT_EQ(stdfs::status(tmp / "x").permissions(), stdfs::perms(0755));
  EXPECT_EQ(stdfs::status(tmp / "x/y").permissions(), stdfs::perms(0755));
}

// A file in the middle of the path gives ENOTDIR (20), while a file at the final name gives EEXIST
// (17).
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

// file_status reports the target (a regular file of 3 bytes) and link_status reports the link
// itself. A dangling link is therefore found by link_status but gives ENOENT through file_status.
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
  // The length is given explicitly because the embedded NUL would otherwise end the string at
  // "line\r\n".
  write_file(tmp / "text", std::string("line\r\n\0caf\xc3\xa9", 12));
  // A lone Latin-1 0xE9 byte is not valid UTF-8, so this file must be rejected.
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

// The ELOOP errors for the link and the dangling link are what an open reports when it refuses to
// follow a final symbolic link. The checks at the end show that the link's target was not written
// to and that the dangling link's target was not created.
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

// A file of exactly record_file_limit bytes is read, and one more byte is refused with the limit,
// 1048576, in the message. The second argument overrides the limit: 10 bytes pass at a limit of 10
// and fail at 9.
TEST(ReadUtf8File, AFileLargerThanTheLimitIsUnreadable) {
  TempDir tmp;
  write_file(tmp / "at", std::string(record_file_limit, 'a'));
  write_file(tmp / "past", std::string(record_file_limit + 1, 'a'));
  write_file(tmp / "small", "0123456789");
  auto at = read_utf8_file(tmp / "at");
  ASSERT_TRUE(at) << at.error();
  EXPECT_EQ(at->size(), record_file_limit);
  EXPECT_EQ(read_utf8_file(tmp / "past"), fail("file is larger than 1048576 bytes"));
  EXPECT_EQ(read_utf8_file(tmp / "small", 10), "0123456789");
  EXPECT_EQ(read_utf8_file(tmp / "small", 9), fail("file is larger than 9 bytes"));
}

// What may sit at a name the launcher creates a file at, and a victim outside that a link leads to.
class PlantedNames : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(victim(), "victim");
    // The mode is set explicitly so that expect_victim_kept can notice a chmod made through a
    // link.
    ASSERT_EQ(::chmod(victim().c_str(), 0644), 0);
  }
  stdfs::path victim() const { return tmp_ / "victim"; }
  stdfs::path at() const { return tmp_ / "dir" / "name"; }

  struct Plant {
    const char* what;
    std::function<void(const stdfs::path&)> make;
  };
  std::vector<Plant> plants() const {
    return {
        {"nothing", [](const stdfs::path&) {}},
        {"an earlier file", [](const stdfs::path& p) { write_file(p, "earlier content"); }},
        {"a hard link", [this](const stdfs::path& p) { stdfs::create_hard_link(victim(), p); }},
        {"a symbolic link", [this](const stdfs::path& p) { stdfs::create_symlink(victim(), p); }},
        {"a dangling link",
         [this](const stdfs::path& p) { stdfs::create_symlink(tmp_ / "nowhere", p); }},
        {"a FIFO", [](const stdfs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
  }
  // Removes and recreates dir between cases, so each plant starts from an empty directory.
  void reset() const {
    stdfs::remove_all(tmp_ / "dir");
    stdfs::create_directories(tmp_ / "dir");
  }
  void expect_victim_kept() const {
    EXPECT_EQ(testing::read_file(victim()), "victim");
    EXPECT_EQ(stdfs::status(victim()).permissions(), stdfs::perms(0644));
    EXPECT_FALSE(stdfs::exists(tmp_ / "nowhere"));
  }

  TempDir tmp_;
};

// Whatever was planted, the name ends up as a new regular file holding "new". A directory at the
// name is the one case refused, with EISDIR.
TEST_F(PlantedNames, CreateNewFileMakesAFileOfItsOwn) {
  for (const Plant& plant : plants()) {
    SCOPED_TRACE(plant.what);
    reset();
    plant.make(at());
    auto fd = create_new_file(at(), 0600);
    ASSERT_TRUE(fd) << fd.error();
    ASSERT_TRUE(write_all(fd->get(), "new"));
    struct stat st {};
    ASSERT_EQ(::lstat(at().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // A link count of 1 shows the name is no longer a hard link shared with the victim.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(testing::read_file(at()), "new");
    expect_victim_kept();
  }
  reset();
  stdfs::create_directories(at());
  EXPECT_EQ(create_new_file(at()).error(), "Is a directory (os error 21)");
}

TEST_F(PlantedNames, ReplaceFileReplacesTheNameAndTheSiblingNeverWritesThroughEither) {
  // The sibling name is the target plus ".new-" and the process id. A planted entry there must not
  // be written through either, and no sibling may be left behind.
  const stdfs::path sibling = at().string() + ".new-" + std::to_string(::getpid());
  for (const Plant& plant : plants()) {
    for (const stdfs::path& name : {at(), sibling}) {
      SCOPED_TRACE(std::string(plant.what) + " at " + name.filename().string());
      reset();
      plant.make(name);
      ASSERT_TRUE(replace_file(at(), "record", 0600));
      EXPECT_EQ(testing::read_file(at()), "record");
      // symlink_status reads the mode of the name itself, so a link left in place would show up
      // here instead of its target's mode.
      EXPECT_EQ(stdfs::symlink_status(at()).permissions(), stdfs::perms(0600));
      EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(sibling)));
      expect_victim_kept();
    }
  }
}

TEST_F(PlantedNames, ReplaceFileWithoutAModeUsesTheUmask) {
  reset();
  const mode_t old = ::umask(027);
  auto replaced = replace_file(at(), "record");
  ::umask(old);
  ASSERT_TRUE(replaced) << replaced.error();
  // 0640 is 0666 less umask 027, so 0666 is the mode used when none is given.
  EXPECT_EQ(stdfs::status(at()).permissions(), stdfs::perms(0640));
}

// An earlier regular file is appended to, while a hard link is refused with its own message, links
// with ELOOP, and a FIFO as not a regular file.
TEST_F(PlantedNames, OpenAppendFileTakesOnlyAFileOfItsOwn) {
  struct Case {
    const char* plant;  // the plants() entry
    std::optional<std::string> error;
    std::string content;  // after "+" was appended
  } cases[] = {
      {"nothing", std::nullopt, "+"},
      {"an earlier file", std::nullopt, "earlier content+"},
      {"a hard link", "file has other links", ""},
      {"a symbolic link", "Too many levels of symbolic links (os error 40)", ""},
      {"a dangling link", "Too many levels of symbolic links (os error 40)", ""},
      {"a FIFO", "not a regular file", ""},
  };
  const auto all = plants();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plant);
    reset();
    const auto plant = std::ranges::find_if(
        all, [&](const Plant& p) { return std::string_view(p.what) == c.plant; });
    // This guards against a case name that matches no plant, which would otherwise dereference
    // end().
    ASSERT_NE(plant, all.end());
    plant->make(at());
    auto fd = open_append_file(at());
    if (c.error) {
      ASSERT_FALSE(fd);
      EXPECT_EQ(fd.error(), *c.error);
    } else {
      ASSERT_TRUE(fd) << fd.error();
      ASSERT_TRUE(write_all(fd->get(), "+"));
      EXPECT_EQ(testing::read_file(at()), c.content);
    }
    expect_victim_kept();
  }
}

// A plain blocking open of a FIFO for reading waits for a writer, so this test finishing at all
// shows the FIFO is refused before such a wait.
TEST(ReadUtf8File, RefusesAFifoWithoutWaitingForAWriter) {
  TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_utf8_file(tmp / "fifo"), fail("not a regular file"));
}

}  // namespace
}  // namespace vornhold::support
