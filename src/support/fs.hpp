// File-system helpers over POSIX calls, with error texts in the launcher's one form: the system's
// description followed by " (os error N)", or a plain description where no system error exists.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace vornhold::support {

// "Permission denied (os error 13)".
std::string os_error_text(int error_number);

// A path as message text: bytes that are not valid UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Creates the directory and every missing parent with mode 0777 less the umask. A directory that
// exists already (or appears meanwhile) is success; otherwise the failing step's system error.
Result<void> create_dir_all(const std::filesystem::path& path);

struct FileStatus {
  mode_t mode = 0;
  std::uint64_t size = 0;
  bool is_regular() const;
  bool is_directory() const;
  bool is_symlink() const;
};

// The status of what the path leads to, following symbolic links.
Result<FileStatus> file_status(const std::filesystem::path& path);
// The status of the path itself; a symbolic link is reported as a link.
Result<FileStatus> link_status(const std::filesystem::path& path);

// An owned file descriptor, closed on every way out of its scope.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Writes every byte, resuming after interruptions and partial writes. Fails with the system's
// error, or with "failed to write whole buffer" when the file takes no more bytes.
Result<void> write_all(int fd, std::string_view bytes);

// Opens a file that the launcher writes inside its own tree, with `flags` (O_WRONLY or O_RDWR and
// any of O_CREAT, O_TRUNC, O_APPEND; close-on-exec is always added) and `mode` for a new file. A
// final symbolic link is never followed and anything but a regular file is refused ("not a regular
// file"), so a planted link or FIFO cannot redirect or stall the write.
Result<UniqueFd> open_regular_file(const std::filesystem::path& path, int flags,
                                   mode_t mode = 0666);

// Replaces the file at `path` with `bytes` as one step: they are written to a sibling file (new
// files get `mode`, exactly, whatever the umask), flushed to disk, and renamed over `path`. A
// failure at any point leaves what was at `path` as it was; a link or hard link planted there is
// replaced, never written through. Fails with the failing step's system error.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// The whole regular file as UTF-8 text; other bytes fail with "stream did not contain valid UTF-8",
// a directory with the system's "Is a directory", and any other non-regular file (a FIFO, a device)
// with "not a regular file".
Result<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace vornhold::support
