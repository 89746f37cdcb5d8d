/*
 * Checks how extraction into a staging directory fails. The cases cover encrypted entries,
 * unsupported compression, checksum mismatches, broken or shortened deflate streams, declared
 * sizes that disagree with the data, central records sharing one local stream, paths that clash
 * with earlier entries, and files that are not archives. Each test writes an archive with the
 * fixture helpers, damages it where needed, runs extract_zip, and compares the message from
 * message_of and the files left in the destination. As the tests show, entries are applied in
 * order: an error at entry N leaves the earlier entries in place and nothing after them.
 */
#include "extraction_fixture.hpp"

namespace vornhold::testing {
namespace {

using ZipFailures = ExtractionTest<>;

// Produces 100000 bytes from a linear congruential generator with a fixed seed. (state >> 16) % 7
// takes the upper bits to choose one of the seven letters a to g, so the data are the same on
// every run and long enough to yield a deflate stream of some size.
std::string large_data() {
  std::string data;
  std::uint32_t state = 12345;
  for (int i = 0; i < 100000; ++i) {
    state = state * 1103515245 + 12345;
    data.push_back(static_cast<char>('a' + (state >> 16) % 7));
  }
  return data;
}

TEST_F(ZipFailures, AnEncryptedEntryStopsTheExtractionAtItsIndex) {
  // Both AES and traditional encryption on entry 3 must stop the run with the same message.
  for (std::uint16_t method : {ZIP_EM_AES_256, ZIP_EM_TRAD_PKWARE}) {
    SCOPED_TRACE(method);
    TempDir dir;
    write_zip(dir / "client.zip", {{.name = "zero", .data = "0"},
                                   {.name = "one", .data = "1"},
                                   {.name = "two", .data = "2"},
                                   {.name = "three", .data = "3", .encryption = method},
                                   {.name = "four", .data = "4"}});
    std::filesystem::create_directory(dir / "staging");
    auto result = extract_zip_at(dir / "client.zip", dir / "staging");
    EXPECT_EQ(message_of(result),
              "zip entry 3: unsupported Zip archive: Password required to decrypt file");
    // Entries 0 to 2 are written before entry 3 fails, and entry 4 is never reached.
    EXPECT_EQ(tree_below(dir / "staging"), (std::set<std::string>{"zero=0", "one=1", "two=2"}));
  }
}

// libzip could decode bzip2; the launcher still takes only stored and deflated data.
TEST_F(ZipFailures, CompressionMethodsBeyondStoredAndDeflateAreRefused) {
  // Entry 0 is stored and written. Entry 1 uses bzip2 and is refused at its index.
  auto result = extract({{.name = "zero", .data = "0", .compression = ZIP_CM_STORE},
                         {.name = "one", .data = "1", .compression = ZIP_CM_BZIP2}});
  EXPECT_EQ(message_of(result),
            "zip entry 1: unsupported Zip archive: Compression method not supported");
  EXPECT_EQ(tree_below(destination()), (std::set<std::string>{"zero=0"}));
}

// The checksum is compared only after the entry's data are written, so the file holds all of them
// and the next entry never starts.
TEST_F(ZipFailures, AChecksumMismatchFailsAfterTheDataAreWritten) {
  const std::string data = large_data();
  // The same rule holds for stored and for deflated data.
  for (std::int32_t method : {ZIP_CM_STORE, ZIP_CM_DEFLATE}) {
    SCOPED_TRACE(method);
    write_zip(archive(), {{.name = "big.bin", .data = data, .compression = method},
                          {.name = "after", .data = "never"}});
    corrupt_zip_crc(archive(), "big.bin");
    auto result = extract();
    EXPECT_EQ(message_of(result), "extract " + destination_text() + "/big.bin: Invalid checksum");
    EXPECT_EQ(read_file(destination() / "big.bin"), data);
    EXPECT_FALSE(std::filesystem::exists(destination() / "after"));
  }
}

// The stream breaks wherever the damage falls, so only the file's existence is checked, not its
// length.
TEST_F(ZipFailures, ABrokenDeflateStreamFailsTheCopyAndLeavesThePartialFile) {
  write_zip(archive(), {{.name = "big.bin", .data = large_data()}});
  corrupt_zip_data(archive(), "big.bin");
  auto result = extract();
  EXPECT_EQ(message_of(result),
            "extract " + destination_text() + "/big.bin: corrupt deflate stream");
  EXPECT_TRUE(std::filesystem::is_regular_file(destination() / "big.bin"));
}

// A declared size that disagrees with the data, and the message and prefix it should leave behind.
struct SizeCase {
  std::string label;
  std::int32_t compression;
  ZipSizes sizes;
  std::string message;  // after "extract {target}: "
  // When this is npos, the test only requires a nonempty-or-empty prefix of the data shorter than
  // the whole.
  std::size_t written;  // bytes of the data that reach the file; npos: a shorter prefix
};

// The central directory's sizes bound every entry: data that run past the declared size never
// reach the file, and data or a stream that end before it fail as well.
TEST_F(ZipFailures, EntryDataAreHeldToTheirDeclaredSizes) {
  const std::string data = large_data();
  const auto whole = static_cast<std::uint32_t>(data.size());
  // Declaring 10 bytes cuts the output at 10, and the checksum of those bytes then fails.
  // Declaring 1000 bytes more lets all the data through, after which deflate reports the stream
  // ending early and stored data end in a checksum mismatch.
  const std::vector<SizeCase> cases = {
      {"deflate declaring less", ZIP_CM_DEFLATE, {.uncompressed = 10}, "Invalid checksum", 10},
      {"stored declaring less", ZIP_CM_STORE, {.uncompressed = 10}, "Invalid checksum", 10},
      {"deflate declaring more",
       ZIP_CM_DEFLATE,
       {.uncompressed = whole + 1000},
       "incomplete deflate stream",
       data.size()},
      {"stored declaring more",
       ZIP_CM_STORE,
       {.uncompressed = whole + 1000},
       "Invalid checksum",
       data.size()},
      {"deflate stream cut short",
       ZIP_CM_DEFLATE,
       {.compressed = 20000},
       "incomplete deflate stream",
       std::string::npos},
  };
  // The destination is recreated for each case, so every check reads only that case's big.bin.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(destination());
    std::filesystem::create_directory(destination());
    write_zip(archive(), {{.name = "big.bin", .data = data, .compression = c.compression},
                          {.name = "after", .data = "never"}});
    set_zip_sizes(archive(), "big.bin", c.sizes);
    EXPECT_EQ(message_of(extract()), "extract " + destination_text() + "/big.bin: " + c.message);
    const std::string written = read_file(destination() / "big.bin");
    if (c.written == std::string::npos) {
      EXPECT_LT(written.size(), data.size());
      EXPECT_EQ(written, data.substr(0, written.size()));
    } else {
      EXPECT_EQ(written, data.substr(0, c.written));
    }
    EXPECT_FALSE(std::filesystem::exists(destination() / "after"));
  }
}

// Many central records that share one small local record must not multiply its stream: each
// writes no more than it declares, and the first that would fails the extraction.
TEST_F(ZipFailures, RecordsSharingOneStreamWriteNoMoreThanTheyDeclare) {
  // Eight MiB of zeros deflates to a small stream. Declaring 10 bytes and repeating the record 50
  // times gives many records over that one stream.
  write_zip(archive(), {{.name = "bomb", .data = std::string(8 << 20, '\0')}});
  set_zip_sizes(archive(), "bomb", {.uncompressed = 10});
  repeat_zip_record(archive(), "bomb", 50);
  // This bound confirms the repeated records still make a small archive.
  ASSERT_LT(std::filesystem::file_size(archive()), 64u << 10);
  // The first record already fails its checksum after 10 bytes, so the file holds exactly 10 zero
  // bytes.
  EXPECT_EQ(message_of(extract()), "extract " + destination_text() + "/bomb: Invalid checksum");
  ASSERT_EQ(std::filesystem::file_size(destination() / "bomb"), 10u);
  EXPECT_EQ(read_file(destination() / "bomb"), std::string(10, '\0'));
}

// The archive's entries, the expected message with {} standing for the destination, and the files
// that must remain.
struct ClashCase {
  std::vector<ZipFixtureEntry> entries;
  std::string message;  // after the destination's own text
  std::set<std::string> tree;
};

// The destination's name is not UTF-8, so every message shows it with a replacement character.
TEST_F(ZipFailures, PathsThatClashWithEarlierEntriesFailWithTheSystemsText) {
  // a/b needs its parent a, and mkdir on the existing file a reports EEXIST. A trailing backslash
  // names the same directory. For a/b/c, mkdir a/b runs into file a and reports ENOTDIR. A file
  // entry after directory a fails with EISDIR. The last two cases put large entries around the
  // clash, and only entries written before it remain.
  const std::vector<ClashCase> cases = {
      {{{.name = "a", .data = "x"}, {.name = "a/b", .data = "y"}},
       "mkdir {}/a: File exists (os error 17)",
       {"a=x"}},
      {{{.name = "a", .data = "x"}, {.name = "a\\"}},
       "mkdir {}/a: File exists (os error 17)",
       {"a=x"}},
      {{{.name = "a", .data = "x"}, {.name = "a/b/c", .data = "y"}},
       "mkdir {}/a/b: Not a directory (os error 20)",
       {"a=x"}},
      {{{.name = "a/"}, {.name = "a", .data = "x"}},
       "create {}/a: Is a directory (os error 21)",
       {"a/"}},
      // Entries read while the failing one was being written are never applied.
      {{{.name = "a", .data = "x"},
        {.name = "a/b", .data = "y"},
        {.name = "later/", .data = ""},
        {.name = "later/one", .data = "1"},
        {.name = "two", .data = std::string(300 << 10, '2')},
        {.name = "three", .data = "3"}},
       "mkdir {}/a: File exists (os error 17)",
       {"a=x"}},
      {{{.name = "first", .data = std::string(300 << 10, '1')},
        {.name = "a", .data = "x"},
        {.name = "a/b", .data = "y"},
        {.name = "later", .data = std::string(300 << 10, 'l')},
        {.name = "last", .data = "z"}},
       "mkdir {}/a: File exists (os error 17)",
       {"first=" + std::string(300 << 10, '1'), "a=x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    // The byte 0xFF makes the staging name invalid UTF-8.
    std::filesystem::path staging = dir / "staging-\xFF";
    std::filesystem::create_directory(staging);
    write_zip(dir / "client.zip", c.entries);
    auto result = extract_zip_at(dir / "client.zip", staging);
    std::string message = c.message;
    // The expected text puts the temporary directory's path and U+FFFD where the invalid byte was.
    message.replace(message.find("{}"), 2, dir.path().string() + "/staging-\uFFFD");
    EXPECT_EQ(message_of(result), message);
    EXPECT_EQ(tree_below(staging), c.tree);
  }
}

// An archive with no entries succeeds and leaves the destination empty.
TEST_F(ZipFailures, AnArchiveWithoutEntriesWritesNothing) {
  write_empty_zip(archive());
  auto result = extract();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(std::filesystem::is_empty(destination()));
}

// A text file, a zero-length file and a directory all fail while the archive is read, before any
// entry. The directory fails with an i/o error rather than a format error.
TEST_F(ZipFailures, FilesThatAreNoReadableArchiveFailBeforeAnyEntry) {
  struct Case {
    std::string label;
    std::filesystem::path archive;
    std::string message;
  };
  write_file(dir_ / "notes.txt", "these are not the bytes of a zip archive");
  write_file(dir_ / "empty.zip", "");
  std::filesystem::create_directory(dir_ / "folder.zip");
  const std::vector<Case> cases = {
      {"text", dir_ / "notes.txt", "read zip: invalid Zip archive: Not a zip archive"},
      {"empty", dir_ / "empty.zip", "read zip: invalid Zip archive: Not a zip archive"},
      {"directory", dir_ / "folder.zip", "read zip: i/o error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(message_of(extract_zip_at(c.archive, destination())), c.message);
  }
  // None of the three attempts may leave anything behind.
  EXPECT_TRUE(std::filesystem::is_empty(destination()));
}

}  // namespace
}  // namespace vornhold::testing
