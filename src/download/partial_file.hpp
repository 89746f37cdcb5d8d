// The partial file of a download, written through one large buffer so that a stream of small
// network chunks becomes a few large writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "support/result.hpp"

namespace vornhold::download {

class PartialFile {
 public:
  // Creates the file (mode 0666 less the umask), truncating what was there.
  static Result<PartialFile> create(const std::filesystem::path& path);
  // Opens an existing file to append to it; a missing file is an error, never created.
  static Result<PartialFile> open_append(const std::filesystem::path& path);

  PartialFile(PartialFile&& other) noexcept;
  PartialFile& operator=(PartialFile&&) = delete;
  PartialFile(const PartialFile&) = delete;
  ~PartialFile();

  // Takes the bytes; they reach the file when the buffer fills or at flush(). The error is the
  // system's text of a failed write (or a plain one for a write that makes no progress).
  Result<void> write(std::string_view bytes);
  // Hands everything buffered to the file.
  Result<void> flush();

 private:
  explicit PartialFile(int fd);
  Result<void> write_out(const char* data, std::size_t size);

  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

// The length of the file, or 0 when it does not exist or cannot be examined.
std::uint64_t file_length(const std::filesystem::path& path);

// Removes the file if it can; a file that stays is no error for any caller.
void remove_file(const std::filesystem::path& path);

}  // namespace vornhold::download
