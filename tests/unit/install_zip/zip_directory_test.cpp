#include <functional>

#include "extraction_fixture.hpp"

namespace vornhold::testing {
namespace {

using ZipDirectory = ExtractionTest<>;

void put_le(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
  for (int k = 0; k < size; ++k) bytes[at + k] = static_cast<char>(value >> (8 * k));
}

std::uint32_t get_le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int k = 3; k >= 0; --k) value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
  return value;
}

TEST_F(ZipDirectory, Zip64RecordsGiveTheSizesAndOffsets) {
  write_raw_zip(archive(), {{.name = "a", .data = "first"}, {.name = "dir/b", .data = "second"}},
                /*zip64=*/true);
  auto result = extract();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(tree_below(destination()), (std::set<std::string>{"a=first", "dir/", "dir/b=second"}));
}

struct DamageCase {
  std::string label;
  std::function<void(std::string& bytes)> damage;  // on an archive of entries "a" and "b"
  std::string message;
  std::set<std::string> tree;
};

// The two stored entries lie at known places: "a" at 0, the directory after both, and the end
// record in the last 22 bytes.
TEST_F(ZipDirectory, DamagedRecordsFailWithTheReadersTexts) {
  constexpr std::size_t kEnd = 22;
  auto end = [](std::string& bytes) { return bytes.size() - kEnd; };
  auto central = [&](std::string& bytes) { return get_le32(bytes, end(bytes) + 16); };
  const std::vector<DamageCase> cases = {
      {"intact with a trailing comment",
       [&](std::string& bytes) {
         put_le(bytes, end(bytes) + 20, 7, 2);
         bytes += "comment";
       },
       "(success)",
       {"a=1", "b=2"}},
      {"local sizes left to a data descriptor",
       [](std::string& bytes) {
         bytes[6] = static_cast<char>(bytes[6] | 0x08);
         put_le(bytes, 14, 0, 4);  // CRC-32, then both sizes
         put_le(bytes, 18, 0, 4);
         put_le(bytes, 22, 0, 4);
       },
       "(success)",
       {"a=1", "b=2"}},
      {"a comment holding an end record of its own",
       [&](std::string& bytes) {
         const std::string fake = std::string("PK\x05\x06", 4) + std::string(18, '\0') + "more";
         put_le(bytes, end(bytes) + 20, fake.size(), 2);
         bytes += fake;
       },
       "(success)",
       {"a=1", "b=2"}},
      {"bytes appended after the archive",
       [](std::string& bytes) { bytes += "appended"; },
       "(success)",
       {"a=1", "b=2"}},
      {"more entries counted than recorded",
       [&](std::string& bytes) {
         put_le(bytes, end(bytes) + 8, 3, 2);
         put_le(bytes, end(bytes) + 10, 3, 2);
       },
       "read zip: invalid Zip archive: Zip archive inconsistent",
       {}},
      {"directory said to run into its end record",
       [&](std::string& bytes) { put_le(bytes, end(bytes) + 12, 4096, 4); },
       "read zip: invalid Zip archive: Zip archive inconsistent",
       {}},
      {"split over disks",
       [&](std::string& bytes) { put_le(bytes, end(bytes) + 4, 1, 2); },
       "read zip: unsupported Zip archive: Multi-disk zip archives not supported",
       {}},
      {"first local header damaged",
       [](std::string& bytes) { bytes[0] = 'X'; },
       "zip entry 0: invalid Zip archive: Zip archive inconsistent",
       {}},
      {"second local header past the end",
       [&](std::string& bytes) { put_le(bytes, central(bytes) + 46 + 1 + 42, 1 << 30, 4); },
       "zip entry 1: invalid Zip archive: Zip archive inconsistent",
       {"a=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(destination());
    std::filesystem::create_directory(destination());
    write_raw_zip(archive(), {{.name = "a", .data = "1"}, {.name = "b", .data = "2"}});
    std::string bytes = read_file(archive());
    c.damage(bytes);
    write_file(archive(), bytes);
    EXPECT_EQ(message_of(extract()), c.message);
    EXPECT_EQ(tree_below(destination()), c.tree);
  }
}

}  // namespace
}  // namespace vornhold::testing
