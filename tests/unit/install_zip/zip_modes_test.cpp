/*
 * Checks the permission bits extraction gives to files and directories, based on each entry's host
 * system and external attributes. A parameterized test extracts one entry named target under the
 * fixture's mask of 022 and reads its type and low twelve bits with lstat. Two more tests change
 * the mask after the fixture has set it, to 0 and to 0277, and check paths against limits that
 * hold whatever the archive or the mask says. The fixture's destructor restores the saved mask.
 */
#include "extraction_fixture.hpp"

namespace vornhold::testing {
namespace {

// A host system code other than Unix or MS-DOS; the other_systems case shows its attributes are
// ignored.
constexpr std::uint8_t kNtfs = 10;

// One entry and the file type and permission bits it must end with.
struct ModeCase {
  std::string label;
  ZipFixtureEntry entry;
  mode_t type;  // S_IFREG or S_IFDIR, as the extraction leaves it
  mode_t mode;  // the low twelve bits
};

// Lets gtest print a case by its label instead of its bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.label; }

// Combines the extraction fixture with gtest's parameterized base so each ModeCase runs against a
// fresh staging directory.
class EntryModes : public ExtractionTest<::testing::TestWithParam<ModeCase>> {};

// Tests run as root, which no permission bit stops, so the modes are read, not tried.
TEST_P(EntryModes, FollowTheAttributesOfTheSystemThatWroteThem) {
  const ModeCase& c = GetParam();
  auto result = extract({c.entry});
  ASSERT_TRUE(result) << result.error();
  std::filesystem::path target = destination() / "target";
  // lstat does not follow links, so a symlink entry left as a link would fail the type check.
  struct stat st {};
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IFMT, c.type);
  EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << (st.st_mode & 07777);
  // Only regular files have data to compare. In the symlink case the file holds the link's target
  // text.
  if (c.type == S_IFREG) {
    EXPECT_EQ(read_file(target), c.entry.data);
  }
}

// Unix modes sit in the upper 16 bits of the external attributes, hence the << 16 in the cases
// below.
ZipFixtureEntry file(std::uint8_t host, std::uint32_t attributes, std::string data = "payload") {
  return {.name = "target",
          .data = std::move(data),
          .host_system = host,
          .external_attributes = attributes};
}

// 0100666 becomes 0664, so modes from the archive lose only others' write, not the group write
// that mask 022 would remove. 0107750 loses its set-ID and sticky bits, leaving 0750. DOS 0x20
// gives 0664 and read-only 0x21 gives 0444. On a file, 0x10 gives 0775 and 0x11 gives 0555. No
// attributes, an unknown host, or a directory entry keep the creation mode under 022.
INSTANTIATE_TEST_SUITE_P(
    Rules, EntryModes,
    ::testing::Values(
        ModeCase{"unix_permissions", file(ZIP_OPSYS_UNIX, 0100755u << 16), S_IFREG, 0755},
        ModeCase{"unix_special_bits_are_dropped", file(ZIP_OPSYS_UNIX, 0107750u << 16), S_IFREG,
                 0750},
        ModeCase{"unix_write_for_others_is_dropped", file(ZIP_OPSYS_UNIX, 0100666u << 16), S_IFREG,
                 0664},
        ModeCase{"unix_symlink_becomes_a_file_of_its_target",
                 file(ZIP_OPSYS_UNIX, 0120777u << 16, "../bin/game.exe"), S_IFREG, 0775},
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

using PermissiveMask = ExtractionTest<>;

// With no file-creation mask at all, nothing the extraction makes may be set-user-ID or writable
// by others, whether its mode comes from the archive or from its creation.
TEST_F(PermissiveMask, GrantsNoMoreThanTheLimit) {
  ::umask(0);
  // A path and the permission bits it must end with.
  struct Case {
    std::string path;
    mode_t mode;
  };
  // With no mask, entries without a usable mode end at 0664 and directories at 0775, so others'
  // write is still removed. 0777 becomes 0775, 06755 loses both ID bits to give 0755, and 01777
  // loses sticky and others' write. The bin/ directory is made only as a parent.
  const std::vector<Case> cases = {
      {"bin/", 0775},          {"bin/all_bits", 0775},  {"bin/set_id", 0755}, {"bin/sticky", 0775},
      {"bin/read_only", 0444}, {"no_attributes", 0664}, {"ms_dos", 0664},     {"folder/", 0775},
  };
  auto result = extract({
      {.name = "bin/all_bits", .data = "a", .external_attributes = 0100777u << 16},
      {.name = "bin/set_id", .data = "b", .external_attributes = 0106755u << 16},
      {.name = "bin/sticky", .data = "c", .external_attributes = 0101777u << 16},
      {.name = "bin/read_only", .data = "d", .external_attributes = 0100444u << 16},
      {.name = "no_attributes", .data = "e", .external_attributes = 0},
      {.name = "ms_dos", .data = "f", .host_system = ZIP_OPSYS_DOS, .external_attributes = 0x20},
      {.name = "folder/", .external_attributes = 040777u << 16},
  });
  ASSERT_TRUE(result) << result.error();
  for (const auto& c : cases) {
    struct stat st {};
    ASSERT_EQ(::lstat((destination() / c.path).c_str(), &st), 0) << c.path;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.path << ": " << std::oct << (st.st_mode & 07777);
  }
}

using StrictMask = ExtractionTest<>;

// A mask that takes the owner's own bits must not leave directories the launcher cannot empty,
// move or remove later; files keep what the mask leaves them.
TEST_F(StrictMask, DirectoriesKeepTheOwnersBits) {
  ::umask(0277);
  // Mask 0277 keeps only the owner's read bit on files, so a file ends at 0400. The folder
  // declared 0555 and the implicit parents still end at 0700.
  auto result = extract({
      {.name = "folder/", .external_attributes = 040555u << 16},
      {.name = "deep/er/file", .data = "a", .external_attributes = 0},
  });
  ASSERT_TRUE(result) << result.error();
  for (const auto& [path, mode] : std::vector<std::pair<std::string, mode_t>>{
           {"folder", 0700}, {"deep", 0700}, {"deep/er", 0700}, {"deep/er/file", 0400}}) {
    struct stat st {};
    ASSERT_EQ(::lstat((destination() / path).c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, mode) << path << ": " << std::oct << (st.st_mode & 07777);
  }
}

}  // namespace
}  // namespace vornhold::testing
