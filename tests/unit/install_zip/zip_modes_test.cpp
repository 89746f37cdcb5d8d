#include "extraction_fixture.hpp"

namespace vornhold::testing {
namespace {

constexpr std::uint8_t kNtfs = 10;

struct ModeCase {
  std::string label;
  ZipFixtureEntry entry;
  mode_t type;  // S_IFREG or S_IFDIR, as the extraction leaves it
  mode_t mode;  // the low twelve bits
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.label; }

class EntryModes : public ExtractionTest<::testing::TestWithParam<ModeCase>> {};

// Tests run as root, which no permission bit stops, so the modes are read, not tried.
TEST_P(EntryModes, FollowTheAttributesOfTheSystemThatWroteThem) {
  const ModeCase& c = GetParam();
  auto result = extract({c.entry});
  ASSERT_TRUE(result) << result.error();
  std::filesystem::path target = destination() / "target";
  struct stat st {};
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IFMT, c.type);
  EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << (st.st_mode & 07777);
  if (c.type == S_IFREG) {
    EXPECT_EQ(read_file(target), c.entry.data);
  }
}

ZipFixtureEntry file(std::uint8_t host, std::uint32_t attributes, std::string data = "payload") {
  return {.name = "target",
          .data = std::move(data),
          .host_system = host,
          .external_attributes = attributes};
}

INSTANTIATE_TEST_SUITE_P(
    Rules, EntryModes,
    ::testing::Values(
        ModeCase{"unix_permissions", file(ZIP_OPSYS_UNIX, 0100755u << 16), S_IFREG, 0755},
        ModeCase{"unix_special_bits", file(ZIP_OPSYS_UNIX, 0104750u << 16), S_IFREG, 04750},
        ModeCase{"unix_symlink_becomes_a_file_of_its_target",
                 file(ZIP_OPSYS_UNIX, 0120777u << 16, "../bin/game.exe"), S_IFREG, 0777},
        ModeCase{"unix_read_only", file(ZIP_OPSYS_UNIX, 0100444u << 16), S_IFREG, 0444},
        ModeCase{"no_attributes_keep_the_creation_mode", file(ZIP_OPSYS_UNIX, 0), S_IFREG, 0644},
        ModeCase{"ms_dos_archive_bit", file(ZIP_OPSYS_DOS, 0x20), S_IFREG, 0664},
        ModeCase{"ms_dos_read_only", file(ZIP_OPSYS_DOS, 0x21), S_IFREG, 0444},
        ModeCase{"ms_dos_directory_attribute_on_a_file", file(ZIP_OPSYS_DOS, 0x10), S_IFREG, 0775},
        ModeCase{"ms_dos_read_only_directory_attribute", file(ZIP_OPSYS_DOS, 0x11), S_IFREG, 0555},
        ModeCase{"other_systems_keep_the_creation_mode", file(kNtfs, 0100700u << 16), S_IFREG,
                 0644},
        ModeCase{"directory_entries_keep_the_creation_mode",
                 {.name = "target/",
                  .host_system = ZIP_OPSYS_UNIX,
                  .external_attributes = 040700u << 16},
                 S_IFDIR,
                 0755}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace vornhold::testing
