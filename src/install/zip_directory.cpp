#include "install/zip_directory.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace vornhold::install {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kMaxComment = 0xFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
constexpr std::uint16_t kMax16 = 0xFFFF;
// Holds the largest record there can be (its fixed part and three 16-bit lengths' worth of name,
// extra field and comment), so that each record is parsed from one run of the buffer.
constexpr std::size_t kDirectoryBufferSize = 256 * 1024;
static_assert(kDirectoryBufferSize >= kCentralSize + 3 * std::size_t{kMax16});

std::string multi_disk() { return unsupported_archive("Multi-disk zip archives not supported"); }

// Exactly `length` bytes at `offset` into `into`; any failure, a short read included, is an
// input failure whose cause the reader does not show.
Result<void> read_exactly(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, into + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(io_error());
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// The same into a vector of its own, for the small end records.
Result<std::vector<std::uint8_t>> read_at(int fd, std::uint64_t offset, std::uint64_t length) {
  std::vector<std::uint8_t> bytes(length);
  if (auto read = read_exactly(fd, offset, bytes.data(), bytes.size()); !read)
    return fail(read.error());
  return bytes;
}

// The end-of-central-directory record: the last signature whose comment ends exactly at the end
// of the file, so that a signature inside a comment is not taken for it; failing that, the last
// one whose comment fits, for archives with bytes appended after them.
std::optional<std::size_t> find_end_record(std::span<const std::uint8_t> tail) {
  std::optional<std::size_t> fitting;
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    if (le32(tail, at) != kEndSignature) continue;
    const std::size_t end = at + kEndSize + le16(tail, at + 20);
    if (end == tail.size()) return at;
    if (end < tail.size() && !fitting) fitting = at;
  }
  return fitting;
}

Result<DirectoryExtent> read_zip64_end(int fd, std::span<const std::uint8_t> locator,
                                       std::uint64_t locator_at) {
  if (le32(locator, 16) > 1) return fail(multi_disk());
  const std::uint64_t end_at = le64(locator, 8);
  if (end_at > locator_at || locator_at - end_at < kZip64EndSize)
    return fail(inconsistent_archive());
  auto record = read_at(fd, end_at, kZip64EndSize);
  if (!record) return fail(record.error());
  if (le32(*record, 0) != kZip64EndSignature) return fail(inconsistent_archive());
  if (le32(*record, 16) != 0 || le32(*record, 20) != 0 || le64(*record, 24) != le64(*record, 32))
    return fail(multi_disk());
  return DirectoryExtent{le64(*record, 48), le64(*record, 40), le64(*record, 32), end_at};
}

Result<DirectoryExtent> find_directory(int fd, std::uint64_t size) {
  if (size < kEndSize) return fail(invalid_archive("Not a zip archive"));
  const std::uint64_t tail_at = size - std::min<std::uint64_t>(size, kEndSize + kMaxComment);
  auto tail = read_at(fd, tail_at, size - tail_at);
  if (!tail) return fail(tail.error());
  auto found = find_end_record(*tail);
  if (!found) return fail(invalid_archive("Not a zip archive"));
  const std::size_t at = *found;
  const std::uint64_t end_at = tail_at + at;
  if (end_at >= kZip64LocatorSize) {
    const std::uint64_t locator_at = end_at - kZip64LocatorSize;
    auto locator = read_at(fd, locator_at, kZip64LocatorSize);
    if (!locator) return fail(locator.error());
    if (le32(*locator, 0) == kZip64LocatorSignature)
      return read_zip64_end(fd, *locator, locator_at);
  }
  const std::span<const std::uint8_t> end(tail->data() + at, kEndSize);
  if (le16(end, 4) != 0 || le16(end, 6) != 0 || le16(end, 8) != le16(end, 10))
    return fail(multi_disk());
  return DirectoryExtent{le32(end, 16), le32(end, 12), le16(end, 10), end_at};
}

// Fills in the 64-bit values that a record marks as kept in its ZIP64 extra field, in the order
// the format gives them. A marked value without its field leaves the record unusable.
Result<void> apply_zip64_extra(ZipRecord& record, std::span<const std::uint8_t> extra,
                               bool disk_marked) {
  const bool sizes[3] = {record.uncompressed_size == kMax32, record.compressed_size == kMax32,
                         record.local_header_offset == kMax32};
  if (!sizes[0] && !sizes[1] && !sizes[2] && !disk_marked) return {};
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = le16(extra, at);
    const std::size_t length = le16(extra, at + 2);
    if (at + 4 + length > extra.size()) break;
    if (id == kZip64ExtraId) {
      std::uint64_t* fields[3] = {&record.uncompressed_size, &record.compressed_size,
                                  &record.local_header_offset};
      std::size_t field = at + 4;
      for (int k = 0; k < 3; ++k) {
        if (!sizes[k]) continue;
        if (field + 8 > at + 4 + length) return fail(inconsistent_archive());
        *fields[k] = le64(extra, field);
        field += 8;
      }
      if (disk_marked && (field + 4 > at + 4 + length || le32(extra, field) != 0))
        return fail(multi_disk());
      return {};
    }
    at += 4 + length;
  }
  return fail(inconsistent_archive());
}

// The record that `bytes` (the whole record) holds; its lengths have been checked.
Result<ZipRecord> parse_record(std::span<const std::uint8_t> bytes) {
  const std::size_t name_length = le16(bytes, 28);
  const std::size_t extra_length = le16(bytes, 30);
  ZipRecord record;
  record.host_system = static_cast<std::uint8_t>(le16(bytes, 4) >> 8);
  record.flags = le16(bytes, 8);
  record.method = le16(bytes, 10);
  record.crc = le32(bytes, 16);
  record.compressed_size = le32(bytes, 20);
  record.uncompressed_size = le32(bytes, 24);
  record.external_attributes = le32(bytes, 38);
  record.local_header_offset = le32(bytes, 42);
  const auto* name = reinterpret_cast<const char*>(bytes.data() + kCentralSize);
  record.raw_name.assign(name, strnlen(name, name_length));
  const std::uint16_t disk = le16(bytes, 34);
  auto extra = bytes.subspan(kCentralSize + name_length, extra_length);
  if (auto applied = apply_zip64_extra(record, extra, disk == kMax16); !applied)
    return fail(applied.error());
  if (disk != 0 && disk != kMax16) return fail(multi_disk());
  return record;
}

}  // namespace

std::string invalid_archive(const std::string& reason) { return "invalid Zip archive: " + reason; }

std::string unsupported_archive(const std::string& reason) {
  return "unsupported Zip archive: " + reason;
}

std::string inconsistent_archive() { return invalid_archive("Zip archive inconsistent"); }

std::string io_error() { return "i/o error"; }

std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return le16(bytes, at) | static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}

std::uint64_t le64(std::span<const std::uint8_t> bytes, std::size_t at) {
  return le32(bytes, at) | static_cast<std::uint64_t>(le32(bytes, at + 4)) << 32;
}

DirectoryCursor::DirectoryCursor(int fd, const DirectoryExtent& extent)
    : fd_(fd),
      extent_(extent),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kDirectoryBufferSize)) {}

void DirectoryCursor::rewind() {
  at_ = 0;
  index_ = 0;
}

// The next `length` bytes of the directory from the cursor on, read into the buffer when it does
// not hold them all; bytes past the directory's end make the record inconsistent.
Result<std::span<const std::uint8_t>> DirectoryCursor::bytes(std::size_t length) {
  if (extent_.size - at_ < length) return fail(inconsistent_archive());
  if (at_ < buffer_at_ || at_ + length > buffer_at_ + buffer_length_) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kDirectoryBufferSize, extent_.size - at_));
    buffer_length_ = 0;
    if (auto read = read_exactly(fd_, extent_.offset + at_, buffer_.get(), want); !read)
      return fail(read.error());
    buffer_at_ = at_;
    buffer_length_ = want;
  }
  return std::span<const std::uint8_t>(buffer_.get() + (at_ - buffer_at_), length);
}

Result<ZipRecord> DirectoryCursor::next() {
  auto fixed = bytes(kCentralSize);
  if (!fixed) return fail(fixed.error());
  if (le32(*fixed, 0) != kCentralSignature) return fail(inconsistent_archive());
  const std::size_t total = kCentralSize + le16(*fixed, 28) + le16(*fixed, 30) + le16(*fixed, 32);
  auto whole = bytes(total);
  if (!whole) return fail(whole.error());
  auto record = parse_record(*whole);
  if (!record) return fail(record.error());
  at_ += total;
  ++index_;
  return record;
}

Result<DirectoryCursor> read_central_directory(int fd, std::uint64_t size) {
  auto extent = find_directory(fd, size);
  if (!extent) return fail(extent.error());
  // The directory must lie before the end records, and every record takes at least its fixed
  // part: a count or size that says otherwise cannot make the reader read far.
  if (extent->offset > extent->end || extent->size > extent->end - extent->offset ||
      extent->entries > extent->size / kCentralSize)
    return fail(inconsistent_archive());
  // Every record is checked before the first entry is opened, so a damaged directory writes
  // nothing; the records are read again, one by one, as the entries are opened.
  DirectoryCursor cursor(fd, *extent);
  while (cursor.index() < cursor.entry_count()) {
    if (auto record = cursor.next(); !record) return fail(record.error());
  }
  cursor.rewind();
  return cursor;
}

}  // namespace vornhold::install
