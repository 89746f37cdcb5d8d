// Reading a zip archive's central directory: the end records (ZIP64 ones included) and every
// central-directory record, checked against the archive's size before any entry is opened. The
// records are read one after another through one buffer of a fixed size, never held all at
// once: a directory of any size costs the same memory.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "install/zip_reader.hpp"
#include "support/result.hpp"

namespace vornhold::install {

// The reader's texts for a damaged or unusable archive.
std::string invalid_archive(const std::string& reason);
std::string unsupported_archive(const std::string& reason);
std::string inconsistent_archive();
std::string io_error();

// Little-endian fields at an offset of a byte run that the caller has bounds-checked.
std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint64_t le64(std::span<const std::uint8_t> bytes, std::size_t at);

// Where the central directory lies and how many records it holds, from the end records.
struct DirectoryExtent {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
  std::uint64_t end = 0;  // where the end records start: the directory lies before them
};

// The records of a central directory in order, parsed as they are reached.
class DirectoryCursor {
 public:
  DirectoryCursor(int fd, const DirectoryExtent& extent);

  std::uint64_t entry_count() const { return extent_.entries; }
  // The index of the record that next() gives.
  std::uint64_t index() const { return index_; }
  // The next record; only entry_count() of them are read. A record that is damaged or runs past
  // the directory fails, as does a failed read ("i/o error").
  Result<ZipRecord> next();
  // Back to the first record.
  void rewind();

 private:
  Result<std::span<const std::uint8_t>> bytes(std::size_t length);

  int fd_;
  DirectoryExtent extent_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint64_t buffer_at_ = 0;  // offset in the directory of the buffer's first byte
  std::size_t buffer_length_ = 0;
  std::uint64_t at_ = 0;  // offset in the directory of the next record
  std::uint64_t index_ = 0;
};

// The central directory of the archive behind `fd` (`size` bytes), every record of it checked,
// and a cursor at its first record. `fd` must outlive the cursor.
Result<DirectoryCursor> read_central_directory(int fd, std::uint64_t size);

}  // namespace vornhold::install
