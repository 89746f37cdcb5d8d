#include "install/zip_extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "install/zip_reader.hpp"
#include "support/fs.hpp"

namespace vornhold::install {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyBufferSize = 8192;

// The entry's name as a path relative to the destination, or nothing when the entry is skipped.
// Separators of either kind count; a leading one roots nothing, and ".." is never followed.
std::optional<fs::path> relative_entry_path(std::string_view name) {
  std::string slashed(name);
  for (char& c : slashed)
    if (c == '\\') c = '/';
  std::string_view rest = slashed;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  fs::path relative;
  while (!rest.empty()) {
    std::size_t end = rest.find('/');
    std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (part == "..") return std::nullopt;
    if (part.empty() || part == ".") continue;
    relative /= fs::path(std::string(part));
  }
  if (relative.empty()) return std::nullopt;
  return relative;
}

bool names_directory(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// The mode the entry asks for, from its external attributes and the system that wrote it.
std::optional<mode_t> entry_mode(std::uint32_t attributes, std::uint8_t host_system) {
  constexpr std::uint32_t kReadOnly = 0x01;
  constexpr std::uint32_t kDirectory = 0x10;
  if (attributes == 0) return std::nullopt;
  if (host_system == kHostUnix) return static_cast<mode_t>(attributes >> 16);
  if (host_system != kHostMsDos) return std::nullopt;
  mode_t mode = (attributes & kDirectory) ? 0775 : 0664;
  if (attributes & kReadOnly) mode &= 0555;
  return mode;
}

Result<void> make_directory(const fs::path& path) {
  auto made = support::create_dir_all(path);
  if (!made) return fail("mkdir " + support::path_text(path) + ": " + made.error());
  return {};
}

// Streams the entry's data through one buffer, so no entry is ever held whole in memory.
Result<void> copy_data(ZipEntry& entry, int fd) {
  std::array<char, kCopyBufferSize> buffer;
  for (;;) {
    auto count = entry.read(buffer);
    if (!count) return fail(count.error());
    if (*count == 0) return {};
    if (auto written = support::write_all(fd, {buffer.data(), *count}); !written) return written;
  }
}

Result<void> extract_file(ZipEntry& entry, const fs::path& target) {
  if (auto parent = make_directory(target.parent_path()); !parent) return parent;
  support::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.get() < 0)
    return fail("create " + support::path_text(target) + ": " + support::os_error_text(errno));
  if (auto copied = copy_data(entry, out.get()); !copied)
    return fail("extract " + support::path_text(target) + ": " + copied.error());
  // Set only now that the data are in, so a read-only mode never stops the copy. A mode that
  // cannot be set leaves a usable file, so that failure does not end the extraction.
  if (auto mode = entry_mode(entry.external_attributes(), entry.host_system()))
    (void)::chmod(target.c_str(), *mode & 07777);
  return {};
}

Result<void> extract_entry(ZipEntry& entry, const fs::path& destination) {
  auto relative = relative_entry_path(entry.name());
  if (!relative) return {};
  fs::path target = destination / *relative;
  // A directory entry carries no data worth reading and keeps the directory's default mode.
  if (names_directory(entry.name())) return make_directory(target);
  return extract_file(entry, target);
}

}  // namespace

Result<void> extract_zip(const fs::path& archive_path, const fs::path& destination) {
  int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("open zip: " + support::os_error_text(errno));
  auto archive = ZipArchive::read(fd);
  if (!archive) return fail("read zip: " + archive.error());
  const std::uint64_t count = archive->entry_count();
  for (std::uint64_t index = 0; index < count; ++index) {
    auto entry = archive->entry(index);
    if (!entry) return fail("zip entry " + std::to_string(index) + ": " + entry.error());
    if (auto extracted = extract_entry(*entry, destination); !extracted) return extracted;
  }
  return {};
}

}  // namespace vornhold::install
