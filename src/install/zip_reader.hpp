// The zip archive reader over libzip: entries by index in central-directory order, each with its
// name as text, its external attributes, its host system and a sequential read of its data.
// Failures carry the reader's own texts: "i/o error", "invalid Zip archive: {}",
// "unsupported Zip archive: {}", "specified file not found in archive" and
// "provided password is incorrect"; data reads fail with "Invalid checksum", the two deflate
// texts or the system's error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "support/result.hpp"

struct zip;
struct zip_file;

namespace vornhold::install {

// Host systems as recorded in the high byte of an entry's version-made-by field.
inline constexpr std::uint8_t kHostMsDos = 0;
inline constexpr std::uint8_t kHostUnix = 3;

class ZipEntry {
 public:
  // Decoded as UTF-8 when the entry is flagged so, else from code page 437.
  const std::string& name() const { return name_; }
  std::uint32_t external_attributes() const { return external_attributes_; }
  std::uint8_t host_system() const { return host_system_; }

  // Up to buffer.size() bytes of the uncompressed data; 0 once the data have ended and their
  // CRC-32 has matched the recorded one.
  Result<std::size_t> read(std::span<char> buffer);

 private:
  friend class ZipArchive;
  struct Close {
    void operator()(zip_file* file) const;
  };

  std::unique_ptr<zip_file, Close> file_;
  std::string name_;
  std::uint32_t external_attributes_ = 0;
  std::uint8_t host_system_ = 0;
};

class ZipArchive {
 public:
  // Reads the archive's directory from an open descriptor. The descriptor belongs to the archive
  // from here on and is closed on failure as well.
  static Result<ZipArchive> read(int fd);

  std::uint64_t entry_count() const;

  // Opens the entry with the given zero-based index for reading. Encrypted entries and
  // compression methods other than stored and deflate are refused.
  Result<ZipEntry> entry(std::uint64_t index) const;

 private:
  struct Discard {
    void operator()(zip* archive) const;
  };

  std::unique_ptr<zip, Discard> archive_;
};

}  // namespace vornhold::install
