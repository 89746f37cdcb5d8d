// File-system helpers over POSIX calls, with error texts in the launcher's one form: the system's
// description followed by " (os error N)", or a plain description where no system error exists.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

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

// The whole file as UTF-8 text; other bytes fail with "stream did not contain valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace vornhold::support
