// What an entry's header decides about the written file: permission bits, modification times,
// replacing what an earlier entry wrote, and the entry kinds a runtime never needs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "archive_fixture.hpp"
#include "support/scoped_umask.hpp"

namespace vornhold::testing {
namespace {

using ArchiveModes = RuntimeArchiveTest;

// Only the permission bits, and never writable by others: no set-user-ID, set-group-ID or sticky
// bit survives, whatever the file-creation mask says. A directory always keeps its owner's bits,
// so the tree can be moved, filled and removed later.
TEST_F(ArchiveModes, ModesKeepOnlyPermissionBitsWhateverTheMask) {
  struct Case {
    const char* path;
    mode_t expected;
  };
  const Case cases[] = {{"suid", 0755},    {"private", 0600},   {"everyone", 0775},
                        {"sgid", 0644},    {"none", 0},         {"sticky/", 0775},
                        {"closed/", 0700}, {"readonly/", 0755}, {"nothing/", 0700},
                        {"group/", 0770},  {"readonly/f", 0444}};
  make(R"(
t = Tar()
t.file("suid", b"x", mode=0o4755).file("private", b"x", mode=0o600)
t.file("everyone", b"x", mode=0o777).file("sgid", b"x", mode=0o2644).file("none", mode=0)
t.dir("sticky/", mode=0o1777).dir("closed/", mode=0o700)
t.dir("readonly/", mode=0o555).file("readonly/f", b"f", mode=0o444)
t.dir("nothing/", mode=0).dir("group/", mode=0o070)
save(gz(t.bytes()))
)");
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    ScopedUmask scoped(mask);
    EXPECT_EQ(message_of(extract()), "(success)");
    for (const Case& c : cases) EXPECT_EQ(mode_of(staging() / c.path), c.expected) << c.path;
  }
}

TEST_F(ArchiveModes, MissingParentsAreNeverWritableByOthers) {
  ScopedUmask scoped(0);
  EXPECT_EQ(message_of(make_and_extract("save(gz(Tar().file('a/b/c', b'x').bytes()))")),
            "(success)");
  EXPECT_EQ(mode_of(staging() / "a"), 0775u);
  EXPECT_EQ(mode_of(staging() / "a/b"), 0775u);
}

TEST_F(ArchiveModes, FilesAndLinksGetTheRecordedModificationTime) {
  EXPECT_EQ(message_of(make_and_extract(R"(
t = Tar("pax")
t.file("whole", b"x", mtime=1_500_000_000).symlink("link", "whole", mtime=1_400_000_000)
t.file("fraction", b"x", mtime=1_500_000_000.25)
save(gz(t.bytes()))
)")),
            "(success)");
  auto mtime = [&](const char* name) {
    struct stat st {};
    ::lstat((staging() / name).c_str(), &st);
    return std::pair{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  };
  EXPECT_EQ(mtime("whole"), (std::pair<time_t, long>{1'500'000'000, 0}));
  EXPECT_EQ(mtime("link"), (std::pair<time_t, long>{1'400'000'000, 0}));
  EXPECT_EQ(mtime("fraction"), (std::pair<time_t, long>{1'500'000'000, 250'000'000}));
}

TEST_F(ArchiveModes, ALaterEntryReplacesAnEarlierFileButNotADirectory) {
  EXPECT_EQ(message_of(make_and_extract(R"(
t = Tar()
t.file("same", b"first", mode=0o444).file("same", b"second")
t.file("to-link", b"file").symlink("to-link", "same")
t.symlink("to-file", "same").file("to-file", b"file")
save(gz(t.bytes()))
)")),
            "(success)");
  EXPECT_EQ(staged(), (std::set<std::string>{"same=second", "to-link@same", "to-file=file"}));
  EXPECT_EQ(mode_of(staging() / "same"), 0644u);

  make(R"(
save(gz(Tar().dir("d/").file("d/inner", b"i").file("d", b"file").bytes()), ".file")
save(gz(Tar().dir("d/").file("d/inner", b"i").symlink("d", "x").bytes()), ".link")
)");
  for (const char* suffix : {".file", ".link"}) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(message_of(extract(suffix)),
              "extract d: failed to unpack `" + staging_text() + "/d`");
    EXPECT_EQ(staged(), (std::set<std::string>{"d/", "d/inner=i"}));
  }
}

// A regular file where a directory is needed: when the file is the entry's parent itself,
// nothing needs creating and writing the entry fails; when it is further up, the missing parent
// cannot be created.
TEST_F(ArchiveModes, AFileInTheWayOfAParentFailsTheEntry) {
  struct Case {
    const char* entry;
    std::string message;
  };
  const Case cases[] = {
      {"f/g", "failed to unpack `" + staging_text() + "/f/g`"},
      {"f/g/", "failed to unpack `" + staging_text() + "/f/g`"},
      {"f/g/h", "failed to create `" + staging_text() + "/f/g`"},
      {"d/f/g", "failed to unpack `" + staging_text() + "/d/f/g`"},
  };
  std::string body;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    body += std::string("t = Tar().dir('d/').file('d/f', b'x').file('f', b'x')\n") +
            (std::string_view(cases[i].entry).ends_with("/") ? "t.dir('" : "t.file('") +
            cases[i].entry + "')\nt.file('after', b'a')\nsave(gz(t.bytes()), '." +
            std::to_string(i) + "')\n";
  make(body);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].entry);
    EXPECT_EQ(message_of(extract("." + std::to_string(i))),
              std::string("extract ") + cases[i].entry + ": " + cases[i].message);
    EXPECT_EQ(staged(), (std::set<std::string>{"d/", "d/f=x", "f=x"}));
  }
}

TEST_F(ArchiveModes, DeviceAndFifoEntriesAreRefused) {
  make(R"(
for kind in ("fifo", "char", "block"):
    save(gz(Tar().file("before", b"b").special("node", kind).file("after").bytes()), "." + kind)
)");
  for (const char* kind : {".fifo", ".char", ".block"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(message_of(extract(kind)),
              "extract node: failed to unpack `" + staging_text() + "/node`");
    EXPECT_EQ(staged(), (std::set<std::string>{"before=b"}));
  }
}

// A sparse file from GNU tar: the data blocks land at their offsets, the holes read as zeros and
// the file has its full length.
TEST_F(ArchiveModes, SparseFilesGetTheirHolesAndLength) {
  EXPECT_EQ(message_of(make_and_extract(R"(
import os, subprocess, tempfile
with tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, "sparse"), "wb") as f:
        f.write(b"head"); f.seek(1 << 20); f.write(b"middle"); f.truncate(3 << 20)
    subprocess.run(["tar", "--sparse", "--format=gnu", "-C", work, "-cf",
                    os.path.join(work, "t.tar"), "sparse"], check=True)
    save(gz(open(os.path.join(work, "t.tar"), "rb").read()))
)")),
            "(success)");
  const std::string data = read_file(staging() / "sparse");
  ASSERT_EQ(data.size(), 3u << 20);
  EXPECT_EQ(data.substr(0, 4), "head");
  EXPECT_EQ(data.substr(1 << 20, 6), "middle");
  EXPECT_EQ(data.find_first_not_of('\0', 4), std::size_t{1} << 20);
  EXPECT_EQ(data.find_first_not_of('\0', (1 << 20) + 6), std::string::npos);
}

}  // namespace
}  // namespace vornhold::testing
