// Reads the entries of a tar stream (ustar, GNU and PAX headers, long names, GNU sparse files,
// headers of the old format before ustar) from the decoded gzip member. Every header block is
// read here, by this reader's own rules, and every byte of an entry's data is handed to the
// caller straight from the decoder's buffers.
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

// `description`: a record that only describes other entries (a PAX global header); nothing of it
// is written. `other`: a device node or a FIFO. A type flag this reader does not know is a
// regular file, as POSIX asks.
enum class TarEntryKind { directory, regular, symlink, hardlink, description, other };

struct TarEntry {
  // The path as the archive records it, raw bytes: the GNU long name when the entry has one, else
  // the PAX path record, else the header's own name (joined to the prefix field of a ustar
  // header), whatever order the records come in.
  std::string path;
  TarEntryKind kind = TarEntryKind::other;
  // The header's mode bits, special bits included; the writer decides what to keep.
  mode_t mode = 0;
  std::optional<struct timespec> mtime;
  // The stored target of a symbolic link, or the linked name of a hard link (GNU long link, else
  // PAX linkpath, else the header's field).
  std::string link;
  // The length of the entry's data as its header records it, whatever its kind; for a sparse file
  // the file's full length, with holes below it that no data block covers.
  std::uint64_t size = 0;
};

// One piece of the current entry's data, at its offset within the file.
struct TarDataBlock {
  std::uint64_t offset = 0;
  std::span<const std::byte> bytes;
};

class TarReader {
 public:
  // The longest GNU long name or PAX record this reader keeps; a longer one fails the entry.
  static constexpr std::size_t kMaxRecordSize = 1 << 20;
  // The most runs the map of one GNU sparse file may have; a longer map fails the entry. The
  // whole map comes before the data it places and the stream cannot be read twice, so the map is
  // held until the data are read: this bound keeps it at 1 MiB whatever an archive claims. An
  // archiver ends a run only where a hole begins, and the sparse files of a runtime (disk-image
  // and database files, if any) have a handful to a few hundred holes; 65,536 runs is a file cut
  // into more pieces than any real one.
  static constexpr std::size_t kMaxSparseRuns = 1 << 16;

  // Reads through `source`, which must outlive the reader.
  explicit TarReader(ByteStream& source);
  ~TarReader();
  TarReader(const TarReader&) = delete;
  TarReader& operator=(const TarReader&) = delete;

  // The next entry, or nothing at the end of the archive: the first all-zero header block, or the
  // end of the stream where a header would start. At the end, the rest of the stream is read
  // (not interpreted), so a decoder's trailer check is reached and its failure reported. Fails
  // with the decoder's error, or this reader's text for a damaged header.
  Result<std::optional<TarEntry>> next();

  // The current entry's next data block, or nothing once its data are read. A block never
  // reaches past the current piece of the stream.
  Result<std::optional<TarDataBlock>> read_block();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vornhold::platform
