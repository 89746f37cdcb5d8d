#include "install/zip_reader.hpp"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "install/cp437.hpp"
#include "install/zip_directory.hpp"

namespace vornhold::install {

namespace {

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kLocalSize = 30;

// The archive is read in large runs, so that a stretch of small entries costs one read for
// many headers and data, and the memory used stays the same whatever the archive holds.
constexpr std::size_t kReadBufferSize = 512 * 1024;

std::string password_required() { return unsupported_archive("Password required to decrypt file"); }

std::string method_not_supported() {
  return unsupported_archive("Compression method not supported");
}

// A mismatch between an entry's data and its record, whether in the CRC-32 or in the length.
std::string invalid_checksum() { return "Invalid checksum"; }
std::string corrupt_deflate() { return "corrupt deflate stream"; }
std::string incomplete_deflate() { return "incomplete deflate stream"; }

}  // namespace

struct ZipReadState {
  support::UniqueFd fd;
  std::uint64_t size = 0;
  std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kReadBufferSize]};
  std::uint64_t buffer_at = 0;
  std::size_t buffer_length = 0;
  inflate_state inflater{};

  // Up to `max` bytes of the archive at `offset`, from the buffer, which is refilled from
  // there when it does not hold that offset. Empty only at the end of the file.
  Result<std::span<const std::uint8_t>> bytes_at(std::uint64_t offset, std::uint64_t max) {
    if (offset < buffer_at || offset - buffer_at >= buffer_length) {
      buffer_length = 0;
      ssize_t n;
      do {
        n = ::pread(fd.get(), buffer.get(), kReadBufferSize, static_cast<off_t>(offset));
      } while (n < 0 && errno == EINTR);
      if (n < 0) return fail(support::os_error_text(errno));
      buffer_at = offset;
      buffer_length = static_cast<std::size_t>(n);
    }
    const std::size_t skip = static_cast<std::size_t>(offset - buffer_at);
    return std::span<const std::uint8_t>(buffer.get() + skip,
                                         std::min<std::uint64_t>(max, buffer_length - skip));
  }

  // Where the entry's data start, from its local header, checked to lie inside the archive.
  Result<std::uint64_t> data_start(const ZipRecord& record) {
    const std::uint64_t at = record.local_header_offset;
    if (at > size || size - at < kLocalSize) return fail(inconsistent_archive());
    auto header = bytes_at(at, kLocalSize);
    if (header && header->size() < kLocalSize) {
      buffer_length = 0;  // the header straddles the buffer's end: read again from it
      header = bytes_at(at, kLocalSize);
    }
    if (!header || header->size() < kLocalSize) return fail(io_error());
    if (le32(*header, 0) != kLocalSignature) return fail(inconsistent_archive());
    const std::uint64_t start = at + kLocalSize + le16(*header, 26) + le16(*header, 28);
    if (start > size || size - start < record.compressed_size) return fail(inconsistent_archive());
    return start;
  }
};

ZipEntry::ZipEntry(ZipEntry&&) noexcept = default;
ZipEntry& ZipEntry::operator=(ZipEntry&&) noexcept = default;
ZipEntry::~ZipEntry() = default;

Result<std::size_t> ZipEntry::read(std::span<char> buffer) {
  if (buffer.empty()) return 0;
  // Bytes that came before a failure are handed out first; the failure follows at the next read.
  if (deferred_error_) return fail(*std::exchange(deferred_error_, std::nullopt));
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    auto count =
        deflated_ ? read_deflated(buffer.subspan(filled)) : read_stored(buffer.subspan(filled));
    if (!count) {
      if (filled == 0) return count;
      deferred_error_ = std::move(count.error());
      break;
    }
    if (*count == 0) break;
    filled += *count;
  }
  return filled;
}

Result<void> ZipEntry::finish() {
  char probe;
  auto count = read({&probe, 1});
  if (!count) return fail(count.error());
  // Data were left unread: the caller stopped before their end.
  if (*count != 0) return fail(invalid_checksum());
  return {};
}

Result<void> ZipEntry::check_complete() const {
  if (crc_ != expected_crc_) return fail(invalid_checksum());
  return {};
}

Result<std::size_t> ZipEntry::read_stored(std::span<char> buffer) {
  if (output_left_ == 0) {
    // More stored bytes than the entry declares: they are never handed out.
    if (input_left_ > 0) return fail(invalid_checksum());
    if (auto complete = check_complete(); !complete) return fail(complete.error());
    return 0;
  }
  if (input_left_ == 0) return fail(invalid_checksum());
  auto bytes = state_->bytes_at(input_at_, std::min({buffer.size(), output_left_, input_left_}));
  if (!bytes) return fail(bytes.error());
  if (bytes->empty()) return fail(support::os_error_text(EIO));
  std::memcpy(buffer.data(), bytes->data(), bytes->size());
  crc_ = crc32_gzip_refl(crc_, bytes->data(), bytes->size());
  input_at_ += bytes->size();
  input_left_ -= bytes->size();
  output_left_ -= bytes->size();
  return bytes->size();
}

namespace {

// Hands the inflater the next run of the entry's compressed data, once it has used up the last.
Result<void> feed(ZipReadState& state, std::uint64_t& at, std::uint64_t& left) {
  inflate_state& inflater = state.inflater;
  if (inflater.avail_in != 0 || left == 0) return {};
  auto bytes = state.bytes_at(at, left);
  if (!bytes) return fail(bytes.error());
  if (bytes->empty()) return fail(support::os_error_text(EIO));
  inflater.next_in = const_cast<std::uint8_t*>(bytes->data());
  inflater.avail_in = static_cast<std::uint32_t>(bytes->size());
  at += bytes->size();
  left -= bytes->size();
  return {};
}

}  // namespace

Result<std::size_t> ZipEntry::read_deflated(std::span<char> buffer) {
  if (output_left_ == 0) {
    if (auto end = check_deflate_end(); !end) return fail(end.error());
    if (auto complete = check_complete(); !complete) return fail(complete.error());
    return 0;
  }
  return inflate_into(buffer);
}

// Inflates the next run of data straight into `buffer`, at most as far as the entry declares;
// gives at least one byte.
Result<std::size_t> ZipEntry::inflate_into(std::span<char> buffer) {
  inflate_state& inflater = state_->inflater;
  auto* out = reinterpret_cast<std::uint8_t*>(buffer.data());
  const auto room = static_cast<std::uint32_t>(
      std::min<std::uint64_t>({buffer.size(), output_left_, std::uint64_t{1} << 30}));
  for (;;) {
    // The stream ended before the entry's declared size.
    if (inflater.block_state == ISAL_BLOCK_FINISH) return fail(incomplete_deflate());
    if (auto fed = feed(*state_, input_at_, input_left_); !fed) return fail(fed.error());
    const std::uint32_t input_before = inflater.avail_in;
    inflater.next_out = out;
    inflater.avail_out = room;
    if (isal_inflate(&inflater) < 0) return fail(corrupt_deflate());
    const std::size_t count = room - inflater.avail_out;
    if (count > 0) {
      crc_ = crc32_gzip_refl(crc_, out, count);
      output_left_ -= count;
      return count;
    }
    if (inflater.block_state == ISAL_BLOCK_FINISH) continue;
    if (inflater.avail_in == 0 && input_left_ == 0) return fail(incomplete_deflate());
    if (inflater.avail_in == input_before) return fail(corrupt_deflate());
  }
}

// Once the declared size has been inflated, the stream must end there: any further byte it
// would produce fails the entry instead of reaching the file.
Result<void> ZipEntry::check_deflate_end() {
  inflate_state& inflater = state_->inflater;
  std::array<std::uint8_t, 64> spill;
  while (inflater.block_state != ISAL_BLOCK_FINISH) {
    if (auto fed = feed(*state_, input_at_, input_left_); !fed) return fail(fed.error());
    const std::uint32_t input_before = inflater.avail_in;
    inflater.next_out = spill.data();
    inflater.avail_out = spill.size();
    if (isal_inflate(&inflater) < 0) return fail(corrupt_deflate());
    if (inflater.avail_out != spill.size()) return fail(invalid_checksum());
    if (inflater.block_state == ISAL_BLOCK_FINISH) break;
    if (inflater.avail_in == 0 && input_left_ == 0) return fail(incomplete_deflate());
    if (inflater.avail_in == input_before) return fail(corrupt_deflate());
  }
  return {};
}

ZipArchive::ZipArchive() : state_(std::make_unique<ZipReadState>()) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::read(int fd) {
  ZipArchive archive;
  archive.state_->fd = support::UniqueFd(fd);
  struct stat st {};
  // Only a regular file has a size to find the end records by.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail(io_error());
  archive.state_->size = static_cast<std::uint64_t>(st.st_size);
  auto directory = read_central_directory(fd, archive.state_->size);
  if (!directory) return fail(directory.error());
  archive.directory_ = std::make_unique<DirectoryCursor>(std::move(*directory));
  return archive;
}

std::uint64_t ZipArchive::entry_count() const { return directory_->entry_count(); }

Result<ZipEntry> ZipArchive::entry(std::uint64_t index) {
  if (index >= entry_count()) return fail("specified file not found in archive");
  if (index < directory_->index()) directory_->rewind();
  while (directory_->index() < index) {
    if (auto skipped = directory_->next(); !skipped) return fail(skipped.error());
  }
  auto next = directory_->next();
  if (!next) return fail(next.error());
  const ZipRecord& record = *next;
  if (record.flags & (kFlagEncrypted | kFlagStrongEncryption)) return fail(password_required());
  if (record.method != kMethodStored && record.method != kMethodDeflated)
    return fail(method_not_supported());
  auto start = state_->data_start(record);
  if (!start) return fail(start.error());
  ZipEntry entry;
  entry.state_ = state_.get();
  entry.name_ = (record.flags & kFlagUtf8) ? record.raw_name : cp437_to_utf8(record.raw_name);
  entry.external_attributes_ = record.external_attributes;
  entry.host_system_ = record.host_system;
  entry.deflated_ = record.method == kMethodDeflated;
  entry.expected_crc_ = record.crc;
  entry.input_at_ = *start;
  entry.input_left_ = record.compressed_size;
  entry.output_left_ = record.uncompressed_size;
  if (entry.deflated_) {
    isal_inflate_init(&state_->inflater);
    state_->inflater.crc_flag = ISAL_DEFLATE;
  }
  return entry;
}

}  // namespace vornhold::install
