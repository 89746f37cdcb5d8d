// The partial file of a download. Every chunk goes to the file as it arrives, so what the
// progress events report is always on disk: a launcher killed mid-way resumes from no less than it
// last showed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "support/fs.hpp"
#include "support/result.hpp"

namespace vornhold::download {

class PartialFile {
 public:
  // Creates the file (mode 0666 less the umask), truncating what was there.
  static Result<PartialFile> create(const std::filesystem::path& path);
  // Opens an existing file to append to it; a missing file is an error, never created.
  //
  // Both open the path itself: a final symbolic link is not followed and anything but a regular
  // file is refused, so a link planted in the data directory cannot send the body elsewhere.
  static Result<PartialFile> open_append(const std::filesystem::path& path);

  // Appends every byte. The error is the system's text of a failed write (or a plain one for a
  // write that makes no progress); what was written before the failure stays in the file.
  Result<void> append(std::string_view bytes);

  // Open for reading too, so that the bytes on disk can be hashed while more are appended.
  int fd() const { return fd_.get(); }
  // Hands the open file over; this one is closed afterwards.
  support::UniqueFd release() { return std::move(fd_); }

 private:
  explicit PartialFile(support::UniqueFd fd) : fd_(std::move(fd)) {}
  static Result<PartialFile> open(const std::filesystem::path& path, int flags);

  support::UniqueFd fd_;
};

// The length of the file, or 0 when it does not exist or cannot be examined.
std::uint64_t file_length(const std::filesystem::path& path);
std::uint64_t file_length(int fd);

// Removes the file if it can; a file that stays is no error for any caller.
void remove_file(const std::filesystem::path& path);

}  // namespace vornhold::download
