// The SHA-256 digest of a file that is still being written, computed on a thread of its own from
// the bytes on disk. A download hashes its partial file while the body arrives, so the digest is
// ready when the last byte is written instead of costing a second pass over the whole file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "support/result.hpp"
#include "support/sha256.hpp"

namespace vornhold::download {

class FileDigest {
 public:
  // Hashes the file behind `fd` (open for reading) from its first byte; `fd` must outlive this.
  explicit FileDigest(int fd);
  ~FileDigest();
  FileDigest(const FileDigest&) = delete;
  FileDigest& operator=(const FileDigest&) = delete;

  // The file now holds at least `length` bytes, all of which may be hashed.
  void advance(std::uint64_t length);

  // Waits until the first `length` bytes are hashed and gives their digest as 64 small
  // hexadecimal digits. Failure: "read for hash: {}". Call once.
  Result<std::string> finish(std::uint64_t length);

 private:
  void work();

  int fd_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  support::Sha256 digest_;  // touched only by the worker, or by finish() once it is done

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t target_ = 0;  // bytes known to be in the file
  std::uint64_t hashed_ = 0;
  bool closing_ = false;  // the target is final: stop once it is reached
  bool stopping_ = false;
  std::optional<std::string> error_;
  std::thread worker_;
};

}  // namespace vornhold::download
