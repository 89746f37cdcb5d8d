#include "extraction_fixture.hpp"

namespace vornhold::testing {
namespace {

using ZipFailures = ExtractionTest<>;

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
  for (std::uint16_t method : {ZIP_EM_AES_256, ZIP_EM_TRAD_PKWARE}) {
    SCOPED_TRACE(method);
    TempDir dir;
    write_zip(dir / "client.zip", {{.name = "zero", .data = "0"},
                                   {.name = "one", .data = "1"},
                                   {.name = "two", .data = "2"},
                                   {.name = "three", .data = "3", .encryption = method},
                                   {.name = "four", .data = "4"}});
    std::filesystem::create_directory(dir / "staging");
    auto result = install::extract_zip(dir / "client.zip", dir / "staging");
    EXPECT_EQ(message_of(result),
              "zip entry 3: unsupported Zip archive: Password required to decrypt file");
    EXPECT_EQ(tree_below(dir / "staging"), (std::set<std::string>{"zero=0", "one=1", "two=2"}));
  }
}

// libzip could decode bzip2; the launcher still takes only stored and deflated data.
TEST_F(ZipFailures, CompressionMethodsBeyondStoredAndDeflateAreRefused) {
  auto result = extract({{.name = "zero", .data = "0", .compression = ZIP_CM_STORE},
                         {.name = "one", .data = "1", .compression = ZIP_CM_BZIP2}});
  EXPECT_EQ(message_of(result),
            "zip entry 1: unsupported Zip archive: Compression method not supported");
  EXPECT_EQ(tree_below(destination()), (std::set<std::string>{"zero=0"}));
}

TEST_F(ZipFailures, AChecksumMismatchFailsAfterTheDataAreWritten) {
  const std::string data = large_data();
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

TEST_F(ZipFailures, ABrokenDeflateStreamFailsTheCopyAndLeavesThePartialFile) {
  write_zip(archive(), {{.name = "big.bin", .data = large_data()}});
  corrupt_zip_data(archive(), "big.bin");
  auto result = extract();
  EXPECT_EQ(message_of(result),
            "extract " + destination_text() + "/big.bin: corrupt deflate stream");
  EXPECT_TRUE(std::filesystem::is_regular_file(destination() / "big.bin"));
}

struct ClashCase {
  std::vector<ZipFixtureEntry> entries;
  std::string message;  // after the destination's own text
  std::set<std::string> tree;
};

// The destination's name is not UTF-8, so every message shows it with a replacement character.
TEST_F(ZipFailures, PathsThatClashWithEarlierEntriesFailWithTheSystemsText) {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    std::filesystem::path staging = dir / "staging-\xFF";
    std::filesystem::create_directory(staging);
    write_zip(dir / "client.zip", c.entries);
    auto result = install::extract_zip(dir / "client.zip", staging);
    std::string message = c.message;
    message.replace(message.find("{}"), 2, dir.path().string() + "/staging-\uFFFD");
    EXPECT_EQ(message_of(result), message);
    EXPECT_EQ(tree_below(staging), c.tree);
  }
}

TEST_F(ZipFailures, AnArchiveWithoutEntriesWritesNothing) {
  write_empty_zip(archive());
  auto result = extract();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(std::filesystem::is_empty(destination()));
}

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
      {"missing", dir_ / "missing.zip", "open zip: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(message_of(install::extract_zip(c.archive, destination())), c.message);
  }
  EXPECT_TRUE(std::filesystem::is_empty(destination()));
}

}  // namespace
}  // namespace vornhold::testing
