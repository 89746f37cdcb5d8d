#include "support/fs.hpp"

#include <fcntl.h>
#include <locale.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "support/text.hpp"

namespace vornhold::support {

namespace {

Result<FileStatus> from_stat(int rc, const struct stat& st) {
  if (rc != 0) return fail(os_error_text(errno));
  return FileStatus{st.st_mode, static_cast<std::uint64_t>(st.st_size)};
}

bool is_directory_now(const std::filesystem::path& path) {
  auto st = file_status(path);
  return st && st->is_directory();
}

}  // namespace

std::string os_error_text(int error_number) {
  // Always the untranslated description: the window toolkit sets the process locale from the
  // desktop, and player-facing messages must not change language halfway through.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  const char* description = c_locale != locale_t{} ? strerror_l(error_number, c_locale) : nullptr;
  if (description == nullptr) description = "Unknown error";
  return std::string(description) + " (os error " + std::to_string(error_number) + ")";
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (written == 0) return fail("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::string path_text(const std::filesystem::path& path) { return text::lossy_utf8(path.native()); }

bool FileStatus::is_regular() const { return S_ISREG(mode); }
bool FileStatus::is_directory() const { return S_ISDIR(mode); }
bool FileStatus::is_symlink() const { return S_ISLNK(mode); }

Result<void> create_dir_all(const std::filesystem::path& path) {
  if (path.empty()) return {};
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  int error = errno;
  if (error == ENOENT && path.has_relative_path() && path.parent_path() != path) {
    // Only a missing parent is worth creating; any other failure is this step's own.
    if (auto parent = create_dir_all(path.parent_path()); !parent) return parent;
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    error = errno;
  }
  // Another creator may have won the race, or the directory was there all along.
  if (is_directory_now(path)) return {};
  return fail(os_error_text(error));
}

Result<FileStatus> file_status(const std::filesystem::path& path) {
  struct stat st {};
  int rc = ::stat(path.c_str(), &st);
  return from_stat(rc, st);
}

Result<FileStatus> link_status(const std::filesystem::path& path) {
  struct stat st {};
  int rc = ::lstat(path.c_str(), &st);
  return from_stat(rc, st);
}

Result<UniqueFd> open_regular_file(const std::filesystem::path& path, int flags, mode_t mode) {
  // Non-blocking only for the open itself: a FIFO must not stall the launcher before it is refused.
  UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode));
  // A FIFO without a reader refuses a non-blocking writer with ENXIO: it is no regular file either.
  if (fd.get() < 0)
    return fail(errno == ENXIO ? std::string("not a regular file") : os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  const int status_flags = ::fcntl(fd.get(), F_GETFL);
  if (status_flags < 0 || ::fcntl(fd.get(), F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    return fail(os_error_text(errno));
  }
  return fd;
}

Result<UniqueFd> create_new_file(const std::filesystem::path& path, mode_t mode) {
  // Truncating in place would write into whatever file the name shares, so the name is freed and
  // the file made anew. A directory is not unlinked: its EISDIR is the answer.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
  // Exclusive: should anything be planted between the removal and the creation, the creation
  // fails instead of opening it.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) return fail(os_error_text(errno));
  return fd;
}

Result<UniqueFd> open_append_file(const std::filesystem::path& path, mode_t mode) {
  auto fd = open_regular_file(path, O_WRONLY | O_APPEND | O_CREAT, mode);
  if (!fd) return fd;
  // A second name for the file may be a hard link planted to a file elsewhere: what is appended
  // would land there too. Checked on the open file, so no swap after the check can matter.
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return fail(os_error_text(errno));
  if (st.st_nlink != 1) return fail("file has other links");
  return fd;
}

namespace {

Result<void> replace_with(const std::filesystem::path& path, std::string_view bytes,
                          std::optional<mode_t> exact_mode) {
  std::filesystem::path sibling = path;
  sibling += ".new-" + std::to_string(::getpid());
  auto written = [&]() -> Result<void> {
    auto fd = create_new_file(sibling, exact_mode.value_or(0666));
    if (!fd) return fail(fd.error());
    if (exact_mode && ::fchmod(fd->get(), *exact_mode) != 0) return fail(os_error_text(errno));
    if (auto all = write_all(fd->get(), bytes); !all) return all;
    if (::fsync(fd->get()) != 0) return fail(os_error_text(errno));
    if (::rename(sibling.c_str(), path.c_str()) != 0) return fail(os_error_text(errno));
    return {};
  }();
  if (!written) ::unlink(sibling.c_str());
  return written;
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  return replace_with(path, bytes, mode);
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  return replace_with(path, bytes, std::nullopt);
}

Result<std::string> read_utf8_file(const std::filesystem::path& path, std::size_t limit) {
  // A FIFO or device planted in place of a record must not stall the reader: the open does not
  // block, and only a regular file is read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return fail(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  const std::string too_large = "file is larger than " + std::to_string(limit) + " bytes";
  if (static_cast<std::uint64_t>(st.st_size) > limit) return fail(too_large);
  std::string bytes;
  char buffer[65536];
  // The size seen above may grow meanwhile: the read itself stops one byte past the limit.
  for (;;) {
    const std::size_t room = limit + 1 - bytes.size();
    ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, room));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > limit) return fail(too_large);
  }
  if (!text::is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace vornhold::support
