// Entry paths: how a recorded path becomes a place below the staging directory, and which paths
// end the extraction before anything of theirs is written.
#include <gtest/gtest.h>

#include "archive_fixture.hpp"

namespace vornhold::testing {
namespace {

using ArchivePaths = RuntimeArchiveTest;

TEST_F(ArchivePaths, UnpacksAProtonShapedTree) {
  EXPECT_EQ(message_of(extract(R"(
t = Tar()
t.dir("proton-9/").file("proton-9/proton", b"#!/bin/sh\n", mode=0o755)
t.dir("proton-9/files/lib64/").file("proton-9/files/lib64/libx.so", b"ELF")
t.symlink("proton-9/files/lib", "lib64")
save(gz(t.bytes()))
)")),
            "(success)");
  EXPECT_EQ(staged(),
            (std::set<std::string>{"proton-9/", "proton-9/proton=#!/bin/sh\n", "proton-9/files/",
                                   "proton-9/files/lib64/", "proton-9/files/lib64/libx.so=ELF",
                                   "proton-9/files/lib@lib64"}));
}

TEST_F(ArchivePaths, DotAndEmptyPartsArePassedOver) {
  EXPECT_EQ(message_of(extract(R"(
t = Tar()
t.dir("./").dir(".")
t.file("./proton-9/proton", b"p")
t.file("a//b/./c", b"c")
save(gz(t.bytes()))
)")),
            "(success)");
  EXPECT_EQ(staged(),
            (std::set<std::string>{"proton-9/", "proton-9/proton=p", "a/", "a/b/", "a/b/c=c"}));
}

// Long names in every header form the reader knows: GNU long-name records, PAX path records,
// and the ustar prefix field, each for the entry that follows it.
TEST_F(ArchivePaths, LongNamesInEveryHeaderForm) {
  const std::string deep = std::string(120, 'd') + "/" + std::string(90, 'f');
  for (const char* format : {"gnu", "pax", "ustar"}) {
    SCOPED_TRACE(format);
    fs::remove_all(staging());
    fs::create_directory(staging());
    EXPECT_EQ(
        message_of(extract("t = Tar('" + std::string(format) +
                           "')\n"
                           "t.file('" +
                           deep + "', b'long').file('short', b's')\n" + "save(gz(t.bytes()))\n")),
        "(success)");
    EXPECT_EQ(staged(),
              (std::set<std::string>{std::string(120, 'd') + "/", deep + "=long", "short=s"}));
  }
}

TEST_F(ArchivePaths, PaxPathRecordWinsOverTheHeaderName) {
  EXPECT_EQ(message_of(extract(R"(
t = Tar("pax")
t.file("header-name", b"x", pax={"path": "pax/named"})
save(gz(t.bytes()))
)")),
            "(success)");
  EXPECT_EQ(staged(), (std::set<std::string>{"pax/", "pax/named=x"}));
}

TEST_F(ArchivePaths, PathsThatLeaveTheStagingDirectoryEndTheExtraction) {
  struct Case {
    const char* path;
    const char* shown;
  };
  for (const Case& c :
       {Case{"/opt/x", "/opt/x"}, Case{"proton/../../x", "proton/../../x"}, Case{"..", ".."},
        Case{"a/..", "a/.."}, Case{"//etc/passwd", "//etc/passwd"},
        Case{"bad\\xff/../x", "bad\xEF\xBF\xBD/../x"}}) {
    SCOPED_TRACE(c.path);
    fs::remove_all(staging());
    fs::create_directory(staging());
    EXPECT_EQ(message_of(extract(std::string("t = Tar()\n"
                                             "t.file('first/kept', b'k')\n"
                                             "t.file(b'") +
                                 c.path +
                                 "'.decode('utf-8', 'surrogateescape'), b'x')\n"
                                 "t.file('after', b'a')\n"
                                 "save(gz(t.bytes()))\n")),
              std::string("runtime tarball entry escapes install dir: ") + c.shown);
    // What came before stays; the entry and everything after it are not written.
    EXPECT_EQ(staged(), (std::set<std::string>{"first/", "first/kept=k"}));
    expect_outside_untouched();
  }
}

TEST_F(ArchivePaths, AnArchiveWithoutEntriesWritesNothing) {
  for (const char* body : {"save(gz(Tar().bytes()))", "save(gz(b''))", "save(gz(bytes(1024)))"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(message_of(extract(body)), "(success)");
    EXPECT_TRUE(staged().empty());
  }
}

TEST_F(ArchivePaths, AMissingArchiveIsASystemError) {
  EXPECT_EQ(message_of(extract()), "open runtime tarball: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vornhold::testing
