/*
 * Carries out the declared file-system steps with POSIX calls, giving each errno as the launcher's
 * error text. list_directory keeps its directory stream in a file-local owner that closes it on
 * every return, and reads entries until readdir gives null.
 */
#include "install/disk_steps.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/fs.hpp"

namespace vornhold::install {

namespace {

class Directory {
 public:
  explicit Directory(DIR* dir) : dir_(dir) {}
  ~Directory() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

}  // namespace

bool path_exists(const std::filesystem::path& path) {
  return support::file_status(path).has_value();
}

Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(support::os_error_text(errno));
  return {};
}

Result<Listing> list_directory(const std::filesystem::path& path) {
  Directory dir(::opendir(path.c_str()));
  if (dir.get() == nullptr) return fail(support::os_error_text(errno));
  Listing listing;
  for (;;) {
    // Cleared before each call because readdir leaves errno untouched at the directory's end, so
    // only a nonzero value afterwards means a failed read.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      // A failed read still returns the names gathered so far, with the error beside them.
      if (errno != 0) listing.entry_error = errno;
      return listing;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    listing.names.emplace_back(entry->d_name);
  }
}

}  // namespace vornhold::install
