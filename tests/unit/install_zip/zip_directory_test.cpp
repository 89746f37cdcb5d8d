#include <fstream>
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

// A figure from /proc/self/status ("VmRSS", "VmHWM"), in KiB; 0 when it cannot be read.
std::uint64_t status_kib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key + ":")) return std::stoull(line.substr(key.size() + 1));
  return 0;
}

// An archive whose one small entry is listed `records` times, each record carrying a comment of
// `comment` bytes: a large central directory for little else. Written piece by piece, so that the
// test itself never holds it.
void write_bulky_directory(const std::filesystem::path& path, std::uint16_t records,
                           std::uint16_t comment) {
  std::string local(30, '\0');
  put_le(local, 0, 0x04034b50, 4);
  put_le(local, 4, 20, 2);
  put_le(local, 14, 0x83dcefb7, 4);  // CRC-32 of "1"
  put_le(local, 18, 1, 4);
  put_le(local, 22, 1, 4);
  put_le(local, 26, 1, 2);
  local += "a1";
  std::string record(46, '\0');
  put_le(record, 0, 0x02014b50, 4);
  put_le(record, 4, 3 << 8 | 20, 2);
  put_le(record, 6, 20, 2);
  put_le(record, 16, 0x83dcefb7, 4);
  put_le(record, 20, 1, 4);
  put_le(record, 24, 1, 4);
  put_le(record, 28, 1, 2);
  put_le(record, 32, comment, 2);
  record += "a" + std::string(comment, 'c');
  std::string end(22, '\0');
  put_le(end, 0, 0x06054b50, 4);
  put_le(end, 8, records, 2);
  put_le(end, 10, records, 2);
  put_le(end, 12, static_cast<std::uint64_t>(records) * record.size(), 4);
  put_le(end, 16, local.size(), 4);
  std::ofstream out(path, std::ios::binary);
  out << local;
  for (int i = 0; i < records; ++i) out << record;
  out << end;
}

// The central directory is read in pieces of a fixed size: one of 87 MiB costs no more memory
// than a small one.
TEST_F(ZipDirectory, ALargeDirectoryIsReadInBoundedPieces) {
  write_bulky_directory(archive(), 1400, 0xFFFF);
  ASSERT_GT(std::filesystem::file_size(archive()), 85u << 20);
  // Let the peak start again from what the process holds now.
  if (!std::ofstream("/proc/self/clear_refs").write("5", 1) || status_kib("VmHWM") == 0)
    GTEST_SKIP() << "the peak memory of this process cannot be reset here";
  const std::uint64_t before = status_kib("VmRSS");
  auto result = extract();
  const std::uint64_t peak = status_kib("VmHWM");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(tree_below(destination()), (std::set<std::string>{"a=1"}));
  EXPECT_LT(peak - before, 16u << 10) << "KiB above the " << before << " KiB before";
}

}  // namespace
}  // namespace vornhold::testing
