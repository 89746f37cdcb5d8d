#include "download/partial_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vornhold::download {

namespace {

// Owner-only: anyone else able to write the file could change its bytes after the digest matched,
// under the very descriptor that the install then reads.
constexpr mode_t kDownloadMode = 0600;

}  // namespace

Result<PartialFile> PartialFile::create(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(support::os_error_text(errno));
  auto fd = support::open_regular_file(path, O_RDWR | O_CREAT | O_EXCL, kDownloadMode);
  if (!fd) return fail(fd.error());
  // The umask can only take bits away: the file is the owner's alone from its first moment, and
  // this gives the owner back whatever a strict umask took.
  if (::fchmod(fd->get(), kDownloadMode) != 0) return fail(support::os_error_text(errno));
  return PartialFile(std::move(*fd));
}

std::optional<PartialFile> PartialFile::open_existing(const std::filesystem::path& path) {
  auto fd = support::open_regular_file(path, O_RDWR | O_APPEND);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || st.st_nlink != 1 || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::nullopt;
  // One left readable by others (by a launcher of before) is the user's alone from now on.
  if ((st.st_mode & 07777) != kDownloadMode && ::fchmod(fd->get(), kDownloadMode) != 0)
    return std::nullopt;
  return PartialFile(std::move(*fd));
}

Result<void> PartialFile::append(std::string_view bytes) {
  return support::write_all(fd_.get(), bytes);
}

std::uint64_t file_length(const std::filesystem::path& path) {
  auto status = support::file_status(path);
  return status ? status->size : 0;
}

std::uint64_t file_length(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void remove_file(const std::filesystem::path& path) { ::unlink(path.c_str()); }

}  // namespace vornhold::download
