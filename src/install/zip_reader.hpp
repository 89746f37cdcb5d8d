// The zip archive reader: entries by index in central-directory order, each with its name as
// text, its external attributes, its host system and a sequential read of its data.
//
// The central directory is read here rather than through a general zip library because the
// launcher needs what such libraries hide or bend: the entry's own UTF-8 flag and raw name (an
// Info-ZIP Unicode Path extra field must not rename an entry), and data held to the sizes that
// the central directory declares, so that an archive can never write more than it says.
//
// Failures carry the reader's own texts: "i/o error", "invalid Zip archive: {}",
// "unsupported Zip archive: {}" and "specified file not found in archive" (no password is ever
// tried, so none is ever incorrect); data reads fail with "Invalid checksum", the two deflate
// texts or the system's error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/fs.hpp"
#include "support/result.hpp"

namespace vornhold::install {

// Host systems as recorded in the high byte of an entry's version-made-by field.
inline constexpr std::uint8_t kHostMsDos = 0;
inline constexpr std::uint8_t kHostUnix = 3;

// One central-directory record, as the archive states it.
struct ZipRecord {
  std::string raw_name;  // up to its first NUL byte
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  std::uint32_t external_attributes = 0;
  std::uint8_t host_system = 0;
};

// What entries share while one of them is read: the archive's descriptor behind a read buffer,
// and the inflater.
struct ZipReadState;
class DirectoryCursor;

class ZipEntry {
 public:
  ZipEntry(ZipEntry&&) noexcept;
  ZipEntry& operator=(ZipEntry&&) noexcept;
  ~ZipEntry();

  // Decoded as UTF-8 when the entry is flagged so, else from code page 437.
  const std::string& name() const { return name_; }
  std::uint32_t external_attributes() const { return external_attributes_; }
  std::uint8_t host_system() const { return host_system_; }

  // Fills `buffer` with the next uncompressed data, as far as they go (fewer bytes only at their
  // end); 0 once the data have ended, as long as the entry declares, and their CRC-32 has matched
  // the recorded one. Data that run past the declared size fail the check rather than being
  // handed out. A failure met after some bytes is reported by the next read, once those bytes
  // have been handed out.
  Result<std::size_t> read(std::span<char> buffer);
  // After a read that did not fill its buffer: the data's final check, or the failure that
  // read left for later. Succeeds only once the data have ended as they should.
  Result<void> finish();

 private:
  friend class ZipArchive;
  ZipEntry() = default;

  Result<std::size_t> read_stored(std::span<char> buffer);
  Result<std::size_t> read_deflated(std::span<char> buffer);
  Result<std::size_t> inflate_into(std::span<char> buffer);
  Result<void> check_deflate_end();
  Result<void> check_complete() const;

  ZipReadState* state_ = nullptr;  // the archive's, which outlives every entry it hands out
  std::string name_;
  std::uint32_t external_attributes_ = 0;
  std::uint8_t host_system_ = 0;
  bool deflated_ = false;
  std::uint32_t expected_crc_ = 0;
  std::uint32_t crc_ = 0;
  std::uint64_t input_at_ = 0;     // archive offset of the next compressed byte
  std::uint64_t input_left_ = 0;   // compressed bytes not yet handed to the inflater
  std::uint64_t output_left_ = 0;  // uncompressed bytes still declared, not yet produced
  std::optional<std::string> deferred_error_;  // met after bytes that were handed out first
};

class ZipArchive {
 public:
  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  // Reads the archive's directory from an open descriptor. The descriptor belongs to the archive
  // from here on and is closed on failure as well.
  static Result<ZipArchive> read(int fd);

  std::uint64_t entry_count() const;

  // Opens the entry with the given zero-based index for reading. Encrypted entries and
  // compression methods other than stored and deflate are refused. One entry is read at a time:
  // opening the next one ends the reading of the previous. Entries are opened fastest in
  // increasing order: their records are read as they are reached.
  Result<ZipEntry> entry(std::uint64_t index);

 private:
  ZipArchive();

  std::unique_ptr<ZipReadState> state_;
  std::unique_ptr<DirectoryCursor> directory_;
};

}  // namespace vornhold::install
