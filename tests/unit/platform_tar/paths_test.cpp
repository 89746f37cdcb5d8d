// Entry paths: how a recorded path becomes a place below the staging directory, and which paths
// end the extraction before anything of theirs is written.
#include <gtest/gtest.h>

#include "archive_fixture.hpp"

namespace vornhold::testing {
namespace {

using ArchivePaths = RuntimeArchiveTest;

TEST_F(ArchivePaths, UnpacksAProtonShapedTree) {
  EXPECT_EQ(message_of(make_and_extract(R"(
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
  EXPECT_EQ(message_of(make_and_extract(R"(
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
  const char* formats[] = {"gnu", "pax", "ustar"};
  std::string body;
  for (const char* format : formats)
    body += std::string("t = Tar('") + format + "')\nt.file('" + deep +
            "', b'long').file('short', b's')\nsave(gz(t.bytes()), '." + format + "')\n";
  make(body);
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    EXPECT_EQ(message_of(extract(std::string(".") + format)), "(success)");
    EXPECT_EQ(staged(),
              (std::set<std::string>{std::string(120, 'd') + "/", deep + "=long", "short=s"}));
  }
}

// A GNU long name wins over a PAX path record, which wins over the header's name, whatever
// order the records come in; a long link and a PAX linkpath rank the same way for link targets.
TEST_F(ArchivePaths, LongNameOverPaxPathOverHeaderNameInAnyOrder) {
  struct Case {
    const char* records;  // Python expressions joined before the entry's header
    std::set<std::string> staged;
  };
  const Case cases[] = {
      {"L", {"gnu/", "gnu/name=data"}},
      {"X", {"pax/", "pax/name=data"}},
      {"L + X", {"gnu/", "gnu/name=data"}},
      {"X + L", {"gnu/", "gnu/name=data"}},
      {"X2", {"pax/", "pax/name=data"}},
      {"b''", {"header-name=data"}},
      {"LINK_L + LINK_X + SYM", {"link@gnu-target"}},
      {"LINK_X + LINK_L + SYM", {"link@gnu-target"}},
      {"LINK_X + SYM", {"link@pax-target"}},
      {"SYM", {"link@header-target"}},
  };
  std::string body = R"(
L = record(b"L", "././@LongLink", b"gnu/name\0")
X = record(b"x", "PaxHeader", pax_records([("path", "pax/name")]))
# Two PAX headers before one entry: the first one's path counts.
X2 = X + record(b"x", "PaxHeader", pax_records([("path", "other/name")]))
LINK_L = record(b"K", "././@LongLink", b"gnu-target\0")
LINK_X = record(b"x", "PaxHeader", pax_records([("linkpath", "pax-target")]))
SYM = header("link", b"2", link="header-target")
FILE = record(b"0", "header-name", b"data")
)";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string records = cases[i].records;
    const bool link = records.find("SYM") != std::string::npos;
    body +=
        "save(gz(" + records + (link ? "" : " + FILE") + " + END), '." + std::to_string(i) + "')\n";
  }
  make(body);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].records);
    EXPECT_EQ(message_of(extract("." + std::to_string(i))), "(success)");
    EXPECT_EQ(staged(), cases[i].staged);
  }
}

// A ustar or GNU entry of type "0" (or the old NUL type) is a regular file with its data, also
// when its name ends with "/": the entries after it are read where they are. A header of the old
// format before ustar has no directory type, and there that "/" makes the entry a directory;
// data it carries are passed over like any entry's, never read as headers.
TEST_F(ArchivePaths, ARegularEntryEndingWithASlashIsAFileUnlessItsHeaderIsOld) {
  make(R"(
after = record(b"0", "after", b"a") + END
save(gz(record(b"0", "g///h//", b"hello") + after), ".0")
save(gz(record(b"\0", "v7/", b"old") + after), ".nul")
save(gz(record(b"0", "gnu/", b"gnu", magic=GNU) + after), ".gnu")
save(gz(record(b"5", "dir/", b"") + after), ".dir")
save(gz(record(b"0", "old/", magic=V7) + record(b"0", "old/f", b"in", magic=V7) + after), ".old")
save(gz(record(b"\0", "old/", magic=V7) + record(b"\0", "old/f", b"in", magic=V7) + after),
     ".old-nul")
save(gz(record(b"0", "old/", record(b"0", "planted", b"p"), magic=V7) + after), ".old-data")
)");
  struct Case {
    const char* suffix;
    std::set<std::string> staged;
  };
  const Case cases[] = {
      {".0", {"g/", "g/h=hello", "after=a"}},         // ustar
      {".nul", {"v7=old", "after=a"}},                // ustar
      {".gnu", {"gnu=gnu", "after=a"}},               // GNU
      {".dir", {"dir/", "after=a"}},                  // ustar, directory type
      {".old", {"old/", "old/f=in", "after=a"}},      // old
      {".old-nul", {"old/", "old/f=in", "after=a"}},  // old
      {".old-data", {"old/", "after=a"}},             // old, data skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    EXPECT_EQ(message_of(extract(c.suffix)), "(success)");
    EXPECT_EQ(staged(), c.staged);
  }
}

// A PAX global header describes other entries: nothing of it is written, and what follows it is
// read as usual.
TEST_F(ArchivePaths, APaxGlobalHeaderWritesNothing) {
  EXPECT_EQ(message_of(make_and_extract(R"(
g = record(b"g", "pax_global_header", pax_records([("comment", "x" * 2000)]))
save(gz(g + record(b"0", "f", b"f") + END))
)")),
            "(success)");
  EXPECT_EQ(staged(), (std::set<std::string>{"f=f"}));
}

// Names are bytes: UTF-8 from a PAX record and bytes that are no UTF-8 both land unchanged.
TEST_F(ArchivePaths, NamesKeepTheirBytes) {
  make(R"(
for fmt in ("pax", "gnu"):
    t = Tar(fmt)
    t.file("caf\u00e9/f", b"x").file(b"raw\xff".decode("utf-8", "surrogateescape"), b"y")
    save(gz(t.bytes()), "." + fmt)
)");
  for (const char* suffix : {".pax", ".gnu"}) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(message_of(extract(suffix)), "(success)");
    EXPECT_EQ(read_file(staging() / "caf\xC3\xA9/f"), "x");
    EXPECT_EQ(read_file(staging() / "raw\xFF"), "y");
  }
}

TEST_F(ArchivePaths, PathsThatLeaveTheStagingDirectoryEndTheExtraction) {
  struct Case {
    const char* path;  // a Python bytes literal
    const char* shown;
  };
  const Case cases[] = {{"/opt/x", "/opt/x"},
                        {"proton/../../x", "proton/../../x"},
                        {"..", ".."},
                        {"a/..", "a/.."},
                        {"//etc/passwd", "//etc/passwd"},
                        {"bad\\xff/../x", "bad\xEF\xBF\xBD/../x"}};
  std::string body;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    body += std::string("t = Tar()\nt.file('first/kept', b'k')\nt.file(b'") + cases[i].path +
            "'.decode('utf-8', 'surrogateescape'), b'x')\nt.file('after', b'a')\n"
            "save(gz(t.bytes()), '." +
            std::to_string(i) + "')\n";
  make(body);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].path);
    EXPECT_EQ(message_of(extract("." + std::to_string(i))),
              std::string("runtime tarball entry escapes install dir: ") + cases[i].shown);
    // What came before stays; the entry and everything after it are not written.
    EXPECT_EQ(staged(), (std::set<std::string>{"first/", "first/kept=k"}));
    expect_outside_untouched();
  }
}

// No entries at all: an empty tar stream, a member that decodes to nothing, and a stream that
// starts with its end-of-archive blocks.
TEST_F(ArchivePaths, AnArchiveWithoutEntriesWritesNothing) {
  make("save(gz(Tar().bytes()), '.0')\nsave(gz(b''), '.1')\nsave(gz(bytes(1024)), '.2')\n");
  for (const char* suffix : {".0", ".1", ".2"}) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(message_of(extract(suffix)), "(success)");
    EXPECT_TRUE(staged().empty());
  }
}

TEST_F(ArchivePaths, AMissingArchiveIsASystemError) {
  EXPECT_EQ(message_of(extract()), "open runtime tarball: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vornhold::testing
