// File-system helpers over POSIX calls, with error texts in the launcher's one form: the system's
// description followed by " (os error N)", or a plain description where no system error exists.
#pragma once

#include <sys/types.h>

#include <cstddef>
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

// Creates the file at `path` new for writing (mode 0666 less the umask by default; close-on-exec):
// whatever sits at the name (an earlier file, a planted symbolic or hard link, a FIFO) is removed
// first, and the file is created exclusively without following a link, so nothing is ever written
// into a file that another name shares. A directory at the name is not removed: the removal's own
// error ("Is a directory") is the result.
Result<UniqueFd> create_new_file(const std::filesystem::path& path, mode_t mode = 0666);

// Opens a file for appending, creating it when missing (mode 0666 less the umask). An existing
// file is used only when it is a regular file with one link: a planted symbolic link, a hard link
// to a file elsewhere or a FIFO is refused ("not a regular file", "file has other links").
Result<UniqueFd> open_append_file(const std::filesystem::path& path, mode_t mode = 0666);

// Replaces the file at `path` with `bytes` as one step: they are written to a sibling file created
// new (as create_new_file does), flushed to disk, and renamed over `path`. A failure at any point
// leaves what was at `path` as it was; a link or hard link planted at either name is replaced,
// never written through. With `mode`, the new file gets exactly that mode whatever the umask;
// without, 0666 less the umask. Fails with the failing step's system error.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode);
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

// Removes the path and everything below it, at any depth, with a fixed number of descriptors and
// without following symbolic links: a link is removed itself, never what it leads to, and folders
// whose owner bits were taken away are emptied all the same. Failures, a missing path included,
// are ignored; the removal stops at the first one and leaves the rest.
void remove_tree(const std::filesystem::path& path);

// The largest record file the launcher reads (player.json, install.json, version.txt, a runtime's
// stamp): far above any real one, so a planted giant costs no more than this to refuse.
inline constexpr std::size_t record_file_limit = 1024 * 1024;

// The whole regular file as UTF-8 text; other bytes fail with "stream did not contain valid UTF-8",
// a directory with the system's "Is a directory", any other non-regular file (a FIFO, a device)
// with "not a regular file", and a file of more than `limit` bytes with "file is larger than
// {limit} bytes" (nothing past the limit is read).
Result<std::string> read_utf8_file(const std::filesystem::path& path,
                                   std::size_t limit = record_file_limit);

}  // namespace vornhold::support
