// Reads the entries of a tar stream (ustar, GNU and PAX headers, long names) from the decoded
// gzip member. Only the headers are the tar library's work: every byte is written by the caller.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/linux/gzip_member.hpp"
#include "support/result.hpp"

namespace vornhold::platform {

enum class TarEntryKind { directory, regular, symlink, hardlink, other };

struct TarEntry {
  // The path as the archive records it (GNU long name, else PAX path, else the header's own
  // name with the ustar prefix), raw bytes.
  std::string path;
  TarEntryKind kind = TarEntryKind::other;
  // The header's mode bits, special bits included; the writer decides what to keep.
  mode_t mode = 0;
  std::optional<struct timespec> mtime;
  // The stored target of a symbolic link, or the linked name of a hard link.
  std::string link;
  // The file's full length; with sparse records the data blocks leave holes below it.
  std::uint64_t size = 0;
};

// One piece of the current entry's data, at its offset within the file.
struct TarDataBlock {
  std::uint64_t offset = 0;
  std::span<const std::byte> bytes;
};

class TarReader {
 public:
  // Reads through `source`, which must outlive the reader.
  explicit TarReader(GzipMember& source);
  ~TarReader();
  TarReader(const TarReader&) = delete;
  TarReader& operator=(const TarReader&) = delete;

  // The next entry, or nothing at the end of the archive (the first all-zero header block).
  // Fails with the decoder's error, or the tar library's text for a damaged header.
  Result<std::optional<TarEntry>> next();

  // The current entry's next data block, or nothing once its data are read.
  Result<std::optional<TarDataBlock>> read_block();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vornhold::platform
