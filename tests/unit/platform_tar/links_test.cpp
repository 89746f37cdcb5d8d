// Symbolic and hard links: created as stored, but nothing is ever written through one to a place
// outside the staging directory.
#include <gtest/gtest.h>

#include "archive_fixture.hpp"

namespace vornhold::testing {
namespace {

using ArchiveLinks = RuntimeArchiveTest;

// The three targets climb out absolutely, climb out relatively, and name nothing. Each is still
// stored verbatim, since creating a link writes nothing through it.
TEST_F(ArchiveLinks, LinksAreCreatedWithTheirStoredTargetWhereverItPoints) {
  EXPECT_EQ(message_of(make_and_extract(R"(
t = Tar()
t.symlink("abs", "/usr/lib").symlink("up", "../../x").symlink("dangling", "nowhere")
save(gz(t.bytes()))
)")),
            "(success)");
  // Links show in staged() as "path@target", and all three keep their recorded targets unchanged.
  EXPECT_EQ(staged(), (std::set<std::string>{"abs@/usr/lib", "up@../../x", "dangling@nowhere"}));
}

// A later entry below a link that leads out: the parent check names the resolved staging
// directory; a missing directory below it is never created out there.
TEST_F(ArchiveLinks, EntriesBelowALinkLeadingOutFail) {
  // canonical() resolves any links in the staging path itself, so the expected message names the
  // same resolved directory the parent check compares against.
  const std::string resolved = fs::canonical(staging()).string();
  const std::string out = outside().string();
  struct Case {
    std::string link;
    std::string entry;
    std::string message;
  };
  // An entry directly below the link fails the parent check. A deeper entry fails earlier, when
  // the missing directory under the link is created. For example, "lnk/sub/deeper/file" reports
  // ".../lnk/sub/deeper".
  const Case cases[] = {
      {out, "lnk/file", "trying to unpack outside of destination path: " + resolved},
      {out, "lnk/sub/file", "failed to create `" + staging_text() + "/lnk/sub`"},
      {"../outside", "lnk/file", "trying to unpack outside of destination path: " + resolved},
      {"../outside", "lnk/sub/deeper/file",
       "failed to create `" + staging_text() + "/lnk/sub/deeper`"},
      // A link that leads nowhere, or round in a loop, is there: nothing is created in its place,
      // and the parent that cannot be resolved is no place inside.
      {"../missing", "lnk/file", "trying to unpack outside of destination path: " + resolved},
      {"lnk", "lnk/file", "trying to unpack outside of destination path: " + resolved},
      {"loop", "lnk/file", "trying to unpack outside of destination path: " + resolved},
      {"../missing", "lnk/sub/file", "failed to create `" + staging_text() + "/lnk/sub`"},
      {"lnk", "lnk/sub/file", "failed to create `" + staging_text() + "/lnk/sub`"},
      // A chain of links that ends outside is resolved whole.
      {"hop", "lnk/file", "trying to unpack outside of destination path: " + resolved},
  };
  std::string body;
  // Each case gets its own archive, suffixed ".0", ".1" and so on. Every archive also holds "hop"
  // pointing outside and "loop" pointing at "lnk". So the "hop" case becomes a two-link chain out,
  // "loop" a two-link cycle, and "lnk" a link to itself.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    body += "t = Tar()\nt.symlink('hop', '" + out +
            "').symlink('loop', 'lnk')\nt.symlink('lnk', '" + cases[i].link + "')\nt.file('" +
            cases[i].entry + "', b'x')\nsave(gz(t.bytes()), '." + std::to_string(i) + "')\n";
  make(body);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Labels any failure with the case's link target and entry.
    SCOPED_TRACE(cases[i].link + " " + cases[i].entry);
    // The failure is worded as "extract <entry>: " followed by the case's reason.
    EXPECT_EQ(message_of(extract("." + std::to_string(i))),
              "extract " + cases[i].entry + ": " + cases[i].message);
    // Checked after every case, so the first case that writes outside is the one reported.
    expect_outside_untouched();
    // dir_ / "missing" is where "../missing" leads, so neither the dangling link nor parent
    // creation may make it.
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
  }
}

TEST_F(ArchiveLinks, LinksThatStayInsideCanBeWrittenThrough) {
  const std::string absolute_inside = staging().string() + "/real";
  // The raw string is split to splice the absolute inside path into the script. "chain" resolves
  // through "rel", and "sub/up" climbs from "sub" back to "real", so all four files land in real/.
  EXPECT_EQ(message_of(make_and_extract(R"(
t = Tar()
t.dir("real/")
t.symlink("rel", "real").symlink("chain", "rel").symlink("abs", ")" +
                                        absolute_inside + R"(")
t.symlink("sub/up", "../real")
t.file("rel/a", b"a").file("chain/b", b"b").file("abs/c", b"c").file("sub/up/new/d", b"d")
save(gz(t.bytes()))
)")),
            "(success)");
  // "real/new/" is created through "sub/up", while "sub/" is created as the parent of the link
  // itself.
  EXPECT_EQ(staged(), (std::set<std::string>{"real/", "real/a=a", "real/b=b", "real/c=c",
                                             "real/new/", "real/new/d=d", "rel@real", "chain@rel",
                                             "abs@" + absolute_inside, "sub/", "sub/up@../real"}));
}

// An entry never changes what a link points at: a file or link entry replaces the link itself,
// and a directory entry on a link to an outside directory fails without touching its mode.
TEST_F(ArchiveLinks, EntriesOnTheLinkItselfNeverReachTheTarget) {
  const std::string out = outside().string();
  // A distinctive mode, so the 0777 directory entry below can be seen to leave it alone.
  fs::permissions(outside(), fs::perms(0750));
  // A file entry and a link entry each land on a name that already holds a link to outside/keep.
  // Both replace the link rather than writing through it.
  EXPECT_EQ(message_of(make_and_extract("t = Tar()\n"
                                        "t.symlink('file', '" +
                                        out +
                                        "/keep').file('file', b'new', mode=0o600)\n"
                                        "t.symlink('link', '" +
                                        out +
                                        "/keep').symlink('link', 'elsewhere')\n"
                                        "save(gz(t.bytes()))\n")),
            "(success)");
  EXPECT_EQ(staged(), (std::set<std::string>{"file=new", "link@elsewhere"}));
  // A directory entry on a link to the outside directory fails instead of adopting it.
  EXPECT_EQ(message_of(make_and_extract("t = Tar()\n"
                                        "t.symlink('dir', '" +
                                        out + "').dir('dir/', mode=0o777)\nsave(gz(t.bytes()))\n")),
            "extract dir/: failed to unpack `" + staging_text() + "/dir`");
  // Still 0750, not the 0777 the entry asked for.
  EXPECT_EQ(mode_of(outside()), 0750u);
  expect_outside_untouched();
}

TEST_F(ArchiveLinks, ADirectoryEntryOnALinkInsideKeepsTheLink) {
  // "alias/" resolves inside, so its mode 0700 is applied to real/ and alias stays a link.
  EXPECT_EQ(message_of(make_and_extract(R"(
t = Tar()
t.dir("real/", mode=0o755).symlink("alias", "real").dir("alias/", mode=0o700)
t.file("alias/f", b"f")
save(gz(t.bytes()))
)")),
            "(success)");
  EXPECT_EQ(staged(), (std::set<std::string>{"real/", "real/f=f", "alias@real"}));
  EXPECT_EQ(mode_of(staging() / "real"), 0700u);
}

TEST_F(ArchiveLinks, HardLinksJoinFilesInsideOnly) {
  // "./lib/libx.so.1" names the same file once its dot part is passed over.
  EXPECT_EQ(message_of(make_and_extract(R"(
t = Tar()
t.file("lib/libx.so.1", b"ELF").hardlink("lib/libx.so", "lib/libx.so.1")
t.hardlink("top", "./lib/libx.so.1")
save(gz(t.bytes()))
)")),
            "(success)");
  // The original name plus the two hard links makes a count of 3.
  EXPECT_EQ(fs::hard_link_count(staging() / "lib/libx.so.1"), 3u);
  EXPECT_EQ(read_file(staging() / "top"), "ELF");

  const std::string out = outside().string();
  struct Case {
    std::string link;
    std::string what;
  };
  const Case cases[] = {
      {"../outside/keep", "climbs out"},
      {out + "/keep", "absolute outside path, taken below the staging directory"},
      {"lnk/keep", "through a link that leads out"},
      {"missing", "names nothing"},
      {"lib", "a directory"},
      {"lib/libx.so.1", "the entry's own path exists"},
  };
  // The last case links "top", which every archive already holds as a file. All the others create
  // the new name "h".
  auto path_of = [&](std::size_t i) { return i + 1 == std::size(cases) ? "top" : "h"; };
  std::string body;
  // Every archive holds the library, "lnk" pointing outside and "top", so each target has
  // something real to meet.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    body += "t = Tar()\nt.file('lib/libx.so.1', b'ELF').symlink('lnk', '" + out +
            "')\nt.file('top', b't')\nt.hardlink('" + path_of(i) + "', '" + cases[i].link +
            "')\nsave(gz(t.bytes()), '." + std::to_string(i) + "')\n";
  make(body);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string path = path_of(i);
    EXPECT_EQ(message_of(extract("." + std::to_string(i))),
              "extract " + path + ": failed to unpack `" + staging_text() + "/" + path + "`");
    // outside/keep never gains a link, including for the absolute case, which is looked up below
    // the staging directory.
    EXPECT_EQ(fs::hard_link_count(outside() / "keep"), 1u);
  }
  expect_outside_untouched();
}

}  // namespace
}  // namespace vornhold::testing
