// The archive as a stream: exactly one gzip member, one tar archive up to its first end block,
// and damaged or truncated bytes reported without losing what was unpacked before.
#include <gtest/gtest.h>

#include "archive_fixture.hpp"

namespace vornhold::testing {
namespace {

using ArchiveStream = RuntimeArchiveTest;

TEST_F(ArchiveStream, OnlyTheFirstMemberAndTheFirstArchiveAreRead) {
  make(R"(
first = Tar().file("one", b"1").bytes()
second = Tar().file("two", b"2").bytes()
save(gz(first + second), ".tars")
save(gz(first) + gz(second), ".members")
save(gz(first) + b"not gzip at all", ".trailing")
# A single zero block ends the archive as well.
save(gz(Tar().file("one", b"1").bytes()[:1024] + bytes(512) + Tar().file("two").bytes()), ".zero")
)");
  for (const char* suffix : {".tars", ".members", ".trailing", ".zero"}) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(message_of(extract(suffix)), "(success)");
    EXPECT_EQ(staged(), std::set<std::string>{"one=1"});
  }
}

// The end-of-archive blocks end the entries, not the reading: the rest of the member is decoded
// (and not unpacked), so its trailer is checked whatever the tar stream holds.
TEST_F(ArchiveStream, TheTrailerIsCheckedAfterTheEndOfTheArchive) {
  make(R"(
import random, struct, zlib
rng = random.Random(5)
tar = Tar().file("one", b"1").bytes()
after = Tar().file("two", bytes(rng.getrandbits(8) for _ in range(3 << 20))).bytes()
for name, raw in (("", tar), (".long", tar + after)):
    good = gz(raw)
    save(good[:-8] + struct.pack("<II", zlib.crc32(raw) ^ 1, len(raw)), name + ".crc")
    save(good[:-8] + struct.pack("<II", zlib.crc32(raw), len(raw) + 512), name + ".length")
    save(good[:-4], name + ".cut-trailer")
    save(good[:len(good) - 4000], name + ".cut-data")
    save(good, name + ".good")
)");
  const std::string mismatch =
      "runtime tarball entry: gzip trailer does not match the decoded data";
  const std::string cut = "runtime tarball entry: unexpected end of gzip stream";
  struct Case {
    const char* suffix;
    std::string message;
  };
  const Case cases[] = {{".crc", mismatch},      {".length", mismatch},
                        {".cut-trailer", cut},   {".good", "(success)"},
                        {".long.crc", mismatch}, {".long.length", mismatch},
                        {".long.cut-data", cut}, {".long.good", "(success)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    EXPECT_EQ(message_of(extract(c.suffix)), c.message);
    EXPECT_EQ(staged(), std::set<std::string>{"one=1"});
  }
}

TEST_F(ArchiveStream, DataSpanningManyBuffersArriveWhole) {
  EXPECT_EQ(message_of(make_and_extract(R"(
import random
rng = random.Random(7)
big = bytes(rng.getrandbits(8) for _ in range(1 << 20)) * 3 + b"end"
t = Tar()
t.file("big", big).file("small", b"s").file("big2", big[::-1])
save(gz(t.bytes()))
)")),
            "(success)");
  const std::string big = read_file(staging() / "big");
  ASSERT_EQ(big.size(), (3u << 20) + 3);
  EXPECT_EQ(big.substr(big.size() - 3), "end");
  EXPECT_EQ(big.substr(0, 1 << 20), big.substr(1 << 20, 1 << 20));
  EXPECT_EQ(read_file(staging() / "small"), "s");
  EXPECT_EQ(read_file(staging() / "big2"), std::string(big.rbegin(), big.rend()));
}

// The decoder runs ahead of the writer: a failure early in a long archive still ends the
// extraction at that entry, with nothing after it written, however much is still to decode.
TEST_F(ArchiveStream, AnEarlyFailureInALongArchiveEndsItThere) {
  make(R"(
import random
rng = random.Random(11)
noise = bytes(rng.getrandbits(8) for _ in range(1 << 20))
t = Tar().file("first", b"1").file("/abs", b"x")
for i in range(24):
    t.file("later/%d" % i, noise)
save(gz(t.bytes()), ".escape")
t = Tar().file("first", b"1").file("first/under", b"x")
for i in range(24):
    t.file("later/%d" % i, noise)
save(gz(t.bytes()), ".unpack")
)");
  EXPECT_EQ(message_of(extract(".escape")), "runtime tarball entry escapes install dir: /abs");
  EXPECT_EQ(staged(), std::set<std::string>{"first=1"});
  EXPECT_EQ(message_of(extract(".unpack")),
            "extract first/under: failed to unpack `" + staging_text() + "/first/under`");
  EXPECT_EQ(staged(), std::set<std::string>{"first=1"});
}

// Optional gzip header fields (extra field, name, comment, header checksum) are read past, also
// when they are longer than one input buffer; a wrong header checksum is a bad header.
TEST_F(ArchiveStream, EveryGzipHeaderFieldIsUnderstood) {
  make(R"(
import struct, zlib
data = Tar().file("f", b"x").bytes()
deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
body = deflate.compress(data) + deflate.flush() + struct.pack("<II", zlib.crc32(data), len(data))
def member(extra, name, comment, crc_change=0):
    head = b"\x1f\x8b\x08" + bytes([0x1e]) + bytes(6) + struct.pack("<H", len(extra)) + extra
    head += name + b"\0" + comment + b"\0"
    return head + struct.pack("<H", (zlib.crc32(head) + crc_change) & 0xffff) + body
save(member(b"abcd", b"name.tar", b"a comment"), ".short")
save(member(b"e" * 60000, b"n" * 40000, b"c" * 70000), ".long")
save(member(b"abcd", b"name.tar", b"a comment", crc_change=1), ".bad")
)");
  for (const char* suffix : {".short", ".long"}) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(message_of(extract(suffix)), "(success)");
    EXPECT_EQ(staged(), std::set<std::string>{"f=x"});
  }
  EXPECT_EQ(message_of(extract(".bad")), "runtime tarball entry: invalid gzip header");
}

TEST_F(ArchiveStream, AFileThatIsNotGzipFailsAtTheFirstRead) {
  make(R"(
import zlib
save(Tar().file("f", b"x").bytes(), ".tar")
save(b"", ".empty")
save(b"\x1f", ".short")
save(zlib.compress(Tar().file("f", b"x").bytes()), ".zlib")
save(b"\x1f\x8b\x07" + gz(b"")[3:], ".method")
)");
  for (const char* suffix : {".tar", ".empty", ".short", ".zlib", ".method"}) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(message_of(extract(suffix)), "runtime tarball entry: invalid gzip header");
    EXPECT_TRUE(staged().empty());
  }
}

// Damage after the header: what precedes it stays unpacked. Damage inside an entry's data is the
// failure of writing that entry; damage where a header is read is the failure of the next entry.
TEST_F(ArchiveStream, DamagedAndTruncatedStreamsFailWhereTheDamageIs) {
  make(R"(
import random, struct, zlib
rng = random.Random(3)
noise = bytes(rng.getrandbits(8) for _ in range(200_000))
whole = gz(Tar().file("kept", b"k").file("big", noise).bytes())
save(whole[:len(whole) // 2], ".cut-in-data")
name = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(99))
save(gz(Tar().file("kept", b"k").file(name, b"n").bytes()[:1536])[:-13], ".cut-in-header")
bad_block = gz(b"")[:10] + b"\x07"
save(bad_block, ".bad-block")
raw = Tar().file("kept", b"k").bytes()[:1024]
good = gz(raw)
save(good, ".no-end-block")
save(good[:-8] + struct.pack("<II", zlib.crc32(raw) ^ 1, len(raw)), ".crc")
save(good[:-8] + struct.pack("<II", zlib.crc32(raw), len(raw) + 1), ".length")
header = bytearray(Tar().file("kept", b"k").file("next", b"n").bytes())
header[1024 + 148] ^= 1
save(gz(bytes(header)), ".checksum")
)");
  struct Case {
    const char* suffix;
    std::string message;
    std::set<std::string> kept;
  };
  const std::string big = "extract big: failed to unpack `" + staging_text() + "/big`";
  const Case cases[] = {
      {".cut-in-data", big, {"kept=k"}},
      {".cut-in-header", "runtime tarball entry: unexpected end of gzip stream", {"kept=k"}},
      {".bad-block", "runtime tarball entry: corrupt deflate stream", {}},
      {".no-end-block", "(success)", {"kept=k"}},
      {".crc", "runtime tarball entry: gzip trailer does not match the decoded data", {"kept=k"}},
      {".length",
       "runtime tarball entry: gzip trailer does not match the decoded data",
       {"kept=k"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    EXPECT_EQ(message_of(extract(c.suffix)), c.message);
    std::set<std::string> kept;
    for (const std::string& item : staged())
      if (item.starts_with("kept")) kept.insert(item);
    EXPECT_EQ(kept, c.kept);
  }
  // A header with a wrong checksum is the tar reader's to word.
  const std::string damaged = message_of(extract(".checksum"));
  EXPECT_TRUE(damaged.starts_with("runtime tarball entry: ")) << damaged;
  EXPECT_EQ(staged(), std::set<std::string>{"kept=k"});
}

// A GNU header's real-size field belongs to sparse entries alone: on a plain file, whatever it
// says (shorter, negative, longer), the file is exactly the data its size field counts.
TEST_F(ArchiveStream, ARealSizeFieldOnAPlainFileIsNotItsLength) {
  make(R"(
def real_size_entry(data, real_size):
    block = bytearray(header("f", size=len(data)))
    block[257:265] = b"ustar  \0"
    block[483:495] = real_size
    block[148:156] = b" " * 8
    block[148:156] = b"%06o\0 " % sum(block)
    return bytes(block) + data.ljust(512, b"\0")
kept = Tar().file("kept", b"k").bytes()[:1024]
save(gz(kept + real_size_entry(b"abcd", b"%011o\0" % 1) + bytes(1024)), ".shorter")
save(gz(kept + real_size_entry(b"abcd", b"\xff" + bytes(11)) + bytes(1024)), ".negative")
save(gz(kept + real_size_entry(b"abcd", b"%011o\0" % 8) + bytes(1024)), ".longer")
)");
  for (const char* name : {".shorter", ".negative", ".longer"}) {
    EXPECT_EQ(message_of(extract(name)), "(success)") << name;
    EXPECT_EQ(staged(), (std::set<std::string>{"kept=k", "f=abcd"})) << name;
  }
}

}  // namespace
}  // namespace vornhold::testing
