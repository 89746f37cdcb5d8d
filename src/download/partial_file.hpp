// The partial file of a download. Every chunk goes to the file as it arrives, so what the
// progress events report is always on disk: a launcher killed mid-way resumes from no less than it
// last showed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "support/fs.hpp"
#include "support/result.hpp"

namespace vornhold::download {

class PartialFile {
 public:
  // Creates the file new, mode 0600 whatever the umask: whatever sits at the name is removed first
  // and the file is created exclusively, so an existing file, or a link planted at the name, is
  // never truncated or written through. The error is the system's text of the failed removal,
  // creation or mode change.
  static Result<PartialFile> create(const std::filesystem::path& path);

  // The partial file an earlier attempt left, opened to append to it, or nothing when there is
  // none worth going on with. Only a regular file with a single link, owned by this user and
  // writable by no one else, qualifies: a symbolic link is not followed, a hard link planted at the
  // name would make the download write into a file somewhere else, and a file that others may
  // write (planted, or left by a launcher that still made them so) could be changed under the
  // launcher after its digest matched. The caller removes what is at the name when nothing comes
  // back.
  static std::optional<PartialFile> open_existing(const std::filesystem::path& path);

  // Appends every byte. The error is the system's text of a failed write (or a plain one for a
  // write that makes no progress); what was written before the failure stays in the file.
  Result<void> append(std::string_view bytes);

  // Open for reading too, so that the bytes on disk can be hashed while more are appended.
  int fd() const { return fd_.get(); }
  // Hands the open file over; this one is closed afterwards.
  support::UniqueFd release() { return std::move(fd_); }

 private:
  explicit PartialFile(support::UniqueFd fd) : fd_(std::move(fd)) {}

  support::UniqueFd fd_;
};

// The length of the file, or 0 when it does not exist or cannot be examined.
std::uint64_t file_length(const std::filesystem::path& path);
std::uint64_t file_length(int fd);

// Removes the file if it can; a file that stays is no error for any caller.
void remove_file(const std::filesystem::path& path);

}  // namespace vornhold::download
