#include "download/file_digest.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/fs.hpp"
#include "support/thread_start.hpp"

namespace vornhold::download {

namespace {

// As large as the reads of sha256_file: few system calls, and the buffer stays in cache.
constexpr std::size_t hash_chunk = 256 * 1024;

}  // namespace

FileDigest::FileDigest(int fd)
    : fd_(fd), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(hash_chunk)) {
  try {
    worker_ = support::start_thread([this] { work(); });
  } catch (...) {
    // No thread to spare, or no memory to start one: finish() hashes everything itself then.
  }
}

FileDigest::~FileDigest() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void FileDigest::advance(std::uint64_t length) {
  {
    std::lock_guard lock(mutex_);
    if (length <= target_) return;
    target_ = length;
  }
  changed_.notify_all();
}

void FileDigest::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || closing_ || hashed_ < target_; });
    if (stopping_ || hashed_ >= target_) break;  // stopped, or closing with everything hashed
    const std::uint64_t at = hashed_;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(target_ - at, hash_chunk));
    lock.unlock();
    const ssize_t got = ::pread(fd_, buffer_.get(), want, static_cast<off_t>(at));
    const int error_number = errno;
    if (got > 0) digest_.update({buffer_.get(), static_cast<std::size_t>(got)});
    lock.lock();
    if (got < 0 && error_number == EINTR) continue;
    if (got <= 0) {
      // The file holds fewer bytes than were written to it: someone else shortened it.
      error_ = got < 0 ? support::os_error_text(error_number) : "failed to fill whole buffer";
      break;
    }
    hashed_ += static_cast<std::uint64_t>(got);
  }
}

Result<std::string> FileDigest::finish(std::uint64_t length) {
  {
    std::unique_lock lock(mutex_);
    target_ = length;
    closing_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) {
    worker_.join();
  } else {
    work();
  }
  if (error_) return fail("read for hash: " + *error_);
  return support::to_hex(digest_.finish());
}

}  // namespace vornhold::download
