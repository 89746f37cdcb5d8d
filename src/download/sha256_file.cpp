/*
 * Hashes a whole file with SHA-256 by reading it with pread from offset 0 until end of file; the
 * path form opens the file read-only and hands its descriptor to the descriptor form.
 */
#include "download/sha256_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "support/fs.hpp"
#include "support/sha256.hpp"

namespace vornhold::download {

namespace {

constexpr std::size_t hash_chunk = 256 * 1024;

}  // namespace

Result<std::string> sha256_file(const std::filesystem::path& path) {
  support::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return fail("open for hash: " + support::os_error_text(errno));
  return sha256_file(file.get());
}

Result<std::string> sha256_file(int fd) {
  // The whole file is read once, front to back: let the kernel read ahead generously.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(hash_chunk);
  support::Sha256 digest;
  for (off_t offset = 0;;) {
    // pread leaves the descriptor's own offset alone, so the hash covers the file from its first
    // byte whatever was read before.
    const ssize_t got = ::pread(fd, buffer.get(), hash_chunk, offset);
    if (got == 0) break;
    if (got < 0) {
      // An interrupted read is retried at the same offset.
      if (errno == EINTR) continue;
      return fail("read for hash: " + support::os_error_text(errno));
    }
    offset += got;
    digest.update(std::span<const std::uint8_t>(buffer.get(), static_cast<std::size_t>(got)));
  }
  return support::to_hex(digest.finish());
}

}  // namespace vornhold::download
