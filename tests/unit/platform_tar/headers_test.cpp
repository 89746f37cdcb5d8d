// Header fields the reader decodes itself: numbers in both encodings, PAX records that change
// where the next header starts, GNU sparse maps spread over extension blocks, and records that
// are damaged, oversized or cut short.
#include <gtest/gtest.h>

#include "archive_fixture.hpp"

namespace vornhold::testing {
namespace {

using ArchiveHeaders = RuntimeArchiveTest;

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
