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

// A GNU header's real-size field gives the length of any entry, while the data follow its size
// field: data past that length, or a negative length, are a damaged entry, never a longer file.
// A longer length leaves a hole, as a sparse file does.
TEST_F(ArchiveStream, DataPastTheRecordedLengthFailTheEntry) {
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
  EXPECT_EQ(message_of(extract(".shorter")),
            "extract f: failed to unpack `" + staging_text() + "/f`");
  EXPECT_EQ(message_of(extract(".negative")), "runtime tarball entry: Tar entry has negative size");
  EXPECT_EQ(staged(), std::set<std::string>{"kept=k"});
  EXPECT_EQ(message_of(extract(".longer")), "(success)");
  EXPECT_EQ(read_file(staging() / "f"), std::string("abcd\0\0\0\0", 8));
}

}  // namespace
}  // namespace vornhold::testing
