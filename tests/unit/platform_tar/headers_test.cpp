// Header fields the reader decodes itself: numbers in both encodings, PAX records that change
// where the next header starts, GNU sparse maps spread over extension blocks, and records that
// are damaged, oversized or cut short.
#include <gtest/gtest.h>

#include "archive_fixture.hpp"
#include "platform/linux/tar_reader.hpp"

namespace vornhold::testing {
namespace {

using ArchiveHeaders = RuntimeArchiveTest;

const std::string kMaxRuns = std::to_string(platform::TarReader::kMaxSparseRuns);

TEST_F(ArchiveHeaders, SizesInEveryEncodingFrameTheData) {
  make(R"(
def with_size_field(block, field):
    block = bytearray(block)
    block[124:136] = field
    block[148:156] = b" " * 8
    block[148:156] = b"%06o\0 " % sum(block)
    return bytes(block)
data = b"seven b"
pad = bytes(-len(data) % 512)
# GNU base-256: the top bit of the first byte set, the value in the bytes after it.
binary = with_size_field(header("bin", b"0", 0), b"\x80" + bytes(10) + bytes([len(data)]))
save(gz(binary + data + pad + record(b"0", "after", b"a") + END), ".base256")
# Spaces before the digits and a space instead of the NUL.
spaced = with_size_field(header("spaced", b"0", 0), b"     000007 ")
save(gz(spaced + data + pad + record(b"0", "after", b"a") + END), ".spaced")
# A PAX size record counts over the header's own size field.
pax = record(b"x", "PaxHeader", pax_records([("size", str(len(data)))]))
save(gz(pax + header("paxsize", b"0", 0) + data + pad + record(b"0", "after", b"a") + END), ".pax")
)");
  for (const auto& [suffix, name] : {std::pair{".base256", "bin"}, std::pair{".spaced", "spaced"},
                                     std::pair{".pax", "paxsize"}}) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(message_of(extract(suffix)), "(success)");
    EXPECT_EQ(staged(), (std::set<std::string>{std::string(name) + "=seven b", "after=a"}));
  }
}

// A sparse file with more runs than its header holds: the map goes on in extension blocks.
TEST_F(ArchiveHeaders, SparseMapsGoOnInExtensionBlocks) {
  EXPECT_EQ(message_of(make_and_extract(R"(
import os, subprocess, tempfile
with tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, "holes"), "wb") as f:
        for i in range(60):
            f.seek(i * 65536); f.write(b"run%02d" % i)
        f.truncate(60 * 65536 + 4096)
    subprocess.run(["tar", "--sparse", "--format=gnu", "-C", work, "-cf",
                    os.path.join(work, "t.tar"), "holes"], check=True)
    save(gz(open(os.path.join(work, "t.tar"), "rb").read()))
)")),
            "(success)");
  const std::string data = read_file(staging() / "holes");
  ASSERT_EQ(data.size(), 60u * 65536 + 4096);
  for (int i = 0; i < 60; ++i) {
    char run[8];
    std::snprintf(run, sizeof run, "run%02d", i);
    ASSERT_EQ(data.substr(i * 65536, 5), run) << i;
    ASSERT_EQ(data.find_first_not_of('\0', i * 65536 + 5),
              i == 59 ? std::string::npos : (i + 1) * 65536u);
  }
}

// Maps that place the data where no file has them, or that run on past any real file: the entry
// before stays, nothing of the sparse entry or after it is written.
TEST_F(ArchiveHeaders, SparseMapsBreakingTheRulesFail) {
  make("N = " + kMaxRuns + R"(
kept = record(b"0", "kept", b"k")
after = record(b"0", "after", b"a") + END
def sparse_case(suffix, runs, real_size, stored=None):
    stored = sum(length for _, length in runs) if stored is None else stored
    save(gz(kept + sparse("s", runs, real_size, b"d" * stored) + after), suffix)
sparse_case(".order", [(100, 1), (0, 1)], 200)
sparse_case(".overlap", [(0, 10), (5, 10)], 100)
sparse_case(".past-end", [(0, 1), (95, 10)], 100)
sparse_case(".starts-past-end", [(101, 0)], 100)
sparse_case(".order-in-extension", [(10 * i, 1) for i in range(25)] + [(0, 1)] + [(300, 1)], 400)
sparse_case(".stored-differs", [(0, 4)], 10, stored=5)
sparse_case(".over-bound", [(2 * i, 1) for i in range(N + 1)], 2 * N + 2)
# Extension blocks of empty slots, one more than the longest map needs, each announcing more.
more = bytearray(512)
more[504] = 1
head = sparse("s", [(0, 0)] * 5, 0, b"")[:512]
blocks = -(-(N - 4) // 21) + 1
save(gz(kept + head + bytes(more) * blocks + bytes(512) + after), ".empty-extensions")
# A bad run in the header fails the entry before the extension blocks it announces are read.
cut = sparse("s", [(100, 1), (0, 1)] + [(200 + i, 1) for i in range(30)], 400, b"d" * 32)
save(gz(kept + cut[:512]), ".early")
)");
  for (const char* suffix :
       {".order", ".overlap", ".past-end", ".starts-past-end", ".order-in-extension",
        ".stored-differs", ".over-bound", ".empty-extensions", ".early"}) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(message_of(extract(suffix)), "runtime tarball entry: invalid sparse file map");
    EXPECT_EQ(staged(), std::set<std::string>{"kept=k"});
  }
}

// The longest map allowed, as a file of many small pieces ends: single bytes with holes between
// them, and a last run of nothing at the file's end.
TEST_F(ArchiveHeaders, ASparseMapOfTheMostRunsExpands) {
  EXPECT_EQ(message_of(make_and_extract("N = " + kMaxRuns + R"(
size = 3 * (N - 1) + 2
runs = [(3 * i, 1) for i in range(N - 1)] + [(size, 0)]
data = bytes(i % 255 + 1 for i in range(N - 1))
save(gz(sparse("pieces", runs, size, data) + record(b"0", "after", b"a") + END))
)")),
            "(success)");
  const std::size_t runs = platform::TarReader::kMaxSparseRuns - 1;
  const std::string data = read_file(staging() / "pieces");
  ASSERT_EQ(data.size(), 3 * runs + 2);
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char expected = i % 3 == 0 && i / 3 < runs ? static_cast<char>(i / 3 % 255 + 1) : '\0';
    ASSERT_EQ(data[i], expected) << "at " << i;
  }
  EXPECT_EQ(read_file(staging() / "after"), "a");
}

// A map that goes on and on, every run of it valid by itself: the entry fails at the bound, and
// the extraction never holds much more than it does for a usual archive.
TEST_F(ArchiveHeaders, AnEndlessSparseMapKeepsMemoryFlat) {
  make(R"(
import zlib
# Four Mi runs of nothing, in as many extension blocks as they need: about 100 MiB decoded.
one = sparse("endless", [(0, 0)] * 25, 0, b"")
head, extension = one[:512], bytearray(one[512:1024])
extension[504] = 1
chunk = bytes(extension) * 4096
z = zlib.compressobj(9, zlib.DEFLATED, 31)
out = [z.compress(head)] + [z.compress(chunk) for _ in range((4 << 20) // 21 // 4096)]
extension[504] = 0
out += [z.compress(bytes(extension) + record(b"0", "after", b"a") + END), z.flush()]
save(b"".join(out), ".endless")
t = Tar()
t.file("big", bytes(range(256)) * (1 << 14)).file("small", b"s")
save(gz(t.bytes()), ".usual")
)");
  const ChildExtraction usual = extract_in_child(".usual");
  EXPECT_EQ(usual.outcome, "(success)");
  const ChildExtraction endless = extract_in_child(".endless");
  EXPECT_EQ(endless.outcome, "runtime tarball entry: invalid sparse file map");
  // Generous against noise; the map held whole would take 64 MiB and more.
  EXPECT_GT(usual.peak_kib, 0);
  EXPECT_LT(endless.peak_kib, usual.peak_kib + 16 * 1024);
}

// Damage the reader finds itself: the entry before it stays, nothing of it or after is written.
TEST_F(ArchiveHeaders, DamagedRecordsFailWithTheReadersText) {
  make(R"(
kept = record(b"0", "kept", b"k")
after = record(b"0", "after", b"a") + END
bad_pax = record(b"x", "PaxHeader", b"7 path=x\n")
save(gz(kept + bad_pax + record(b"0", "f", b"f") + after), ".pax-length")
save(gz(kept + record(b"x", "PaxHeader", b"12 no-equal\n") + record(b"0", "f") + after),
     ".pax-record")
save(gz(kept + record(b"L", "././@LongLink", b"n" * (1 << 20) + b"x\0") + record(b"0", "f") +
        after), ".long-name")
save(gz(kept + header("f", b"0", 0)[:300]), ".cut-header")
save(gz(kept + record(b"L", "././@LongLink", b"name\0")), ".name-without-entry")
save(gz(kept + header("f", b"0", 4096) + b"short"), ".cut-data")
bad_mode = bytearray(header("f"))
bad_mode[100:108] = b"0000x44\0"
bad_mode[148:156] = b" " * 8
bad_mode[148:156] = b"%06o\0 " % sum(bad_mode)
save(gz(kept + bytes(bad_mode) + after), ".mode")
checksum = bytearray(header("f"))
checksum[0] ^= 1
save(gz(kept + bytes(checksum) + after), ".checksum")
)");
  const std::string entry = "runtime tarball entry: ";
  struct Case {
    const char* suffix;
    std::string message;
  };
  const Case cases[] = {
      {".pax-length", entry + "malformed pax extended header"},
      {".pax-record", entry + "malformed pax extended header"},
      {".long-name", entry + "tar header record too large"},
      {".cut-header", entry + "unexpected end of tar archive"},
      {".name-without-entry", entry + "unexpected end of tar archive"},
      {".cut-data", "extract f: failed to unpack `" + staging_text() + "/f`"},
      {".mode", entry + "invalid number in tar header"},
      {".checksum", entry + "archive header checksum mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    EXPECT_EQ(message_of(extract(c.suffix)), c.message);
    std::set<std::string> kept;
    for (const std::string& item : staged())
      if (item != "f=" && !item.starts_with("f=")) kept.insert(item);
    EXPECT_EQ(kept, std::set<std::string>{"kept=k"});
  }
}

// A long name may carry a NUL byte that no header field can: the entry fails rather than being
// written under the shorter name in front of the NUL.
TEST_F(ArchiveHeaders, ANulInsideALongNameFailsTheEntry) {
  make(R"(
save(gz(record(b"L", "././@LongLink", b"file\0tail\0") + record(b"0", "x", b"x") + END), ".name")
save(gz(record(b"L", "././@LongLink", b"dir\0x/file\0") + record(b"0", "x", b"x") + END), ".dir")
)");
  const std::string nul(1, '\0');
  EXPECT_EQ(message_of(extract(".name")), "extract file" + nul + "tail: failed to unpack `" +
                                              staging_text() + "/file" + nul + "tail`");
  EXPECT_EQ(message_of(extract(".dir")), "extract dir" + nul + "x/file: failed to create `" +
                                             staging_text() + "/dir" + nul + "x`");
  EXPECT_TRUE(staged().empty());
}

}  // namespace
}  // namespace vornhold::testing
