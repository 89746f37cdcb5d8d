#include "download/partial_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/fs.hpp"

namespace vornhold::download {

namespace {

// Large enough that writes cost little next to the network, small enough to stay in cache.
constexpr std::size_t buffer_size = 1024 * 1024;
// A chunk at least this large goes to the file as it is when nothing waits in the buffer: copying
// it first would only cost time.
constexpr std::size_t direct_write = 256 * 1024;

Result<int> open_fd(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return fail(support::os_error_text(errno));
  return fd;
}

}  // namespace

Result<PartialFile> PartialFile::create(const std::filesystem::path& path) {
  auto fd = open_fd(path, O_CREAT | O_TRUNC);
  if (!fd) return fail(fd.error());
  return PartialFile(*fd);
}

Result<PartialFile> PartialFile::open_append(const std::filesystem::path& path) {
  auto fd = open_fd(path, O_APPEND);
  if (!fd) return fail(fd.error());
  return PartialFile(*fd);
}

PartialFile::PartialFile(int fd)
    : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(buffer_size)) {}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : fd_(other.fd_), buffer_(std::move(other.buffer_)), used_(other.used_) {
  other.fd_ = -1;
  other.used_ = 0;
}

PartialFile::~PartialFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> PartialFile::write(std::string_view bytes) {
  if (used_ + bytes.size() > buffer_size) {
    if (auto flushed = flush(); !flushed) return flushed;
  }
  if (used_ == 0 && bytes.size() >= direct_write) return write_out(bytes.data(), bytes.size());
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return {};
}

Result<void> PartialFile::flush() {
  const std::size_t pending = used_;
  used_ = 0;
  return write_out(buffer_.get(), pending);
}

Result<void> PartialFile::write_out(const char* data, std::size_t size) {
  return support::write_all(fd_, {data, size});
}

std::uint64_t file_length(const std::filesystem::path& path) {
  auto status = support::file_status(path);
  return status ? status->size : 0;
}

void remove_file(const std::filesystem::path& path) { ::unlink(path.c_str()); }

}  // namespace vornhold::download
