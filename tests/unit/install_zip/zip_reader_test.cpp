/*
 * Checks that ZipArchive::read, given a descriptor opened with O_CLOEXEC, leaves every descriptor
 * in /proc/self/fd that points at the archive marked close-on-exec while the archive is alive,
 * including any it opens or duplicates itself.
 */
#include "install/zip_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "extraction_fixture.hpp"

namespace vornhold::testing {
namespace {

// Extraction runs beside commands that start processes; none of them may inherit the archive.
TEST(ZipArchiveRead, KeepsEveryDescriptorOfTheArchiveCloseOnExec) {
  TempDir dir;
  write_zip(dir / "client.zip", {{.name = "a", .data = "1"}});
  auto archive =
      install::ZipArchive::read(::open((dir / "client.zip").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(archive) << archive.error();
  const auto canonical = std::filesystem::canonical(dir / "client.zip");
  int found = 0;
  for (const auto& item : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // /proc links resolve to canonical paths, hence the canonical comparison. A link that cannot
    // be read sets ec, yields an empty path and is skipped.
    if (std::filesystem::read_symlink(item.path(), ec) != canonical) continue;
    ++found;
    int fd = std::stoi(item.path().filename().string());
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
  }
  // Proves the loop inspected at least one descriptor, so the check cannot pass with nothing
  // found.
  EXPECT_GT(found, 0);
}

}  // namespace
}  // namespace vornhold::testing
