// Decodes the first gzip member of a file, streamed through a fixed input buffer.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "support/result.hpp"

namespace vornhold::platform {

// Decoded bytes handed out in order, a piece at a time.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // The next piece, valid until the next call; empty at the end. After a failure every further
  // call fails the same way.
  virtual Result<std::span<const std::byte>> read() = 0;
};

class GzipMember final : public ByteStream {
 public:
  // The file is read in pieces of this size, never more at once.
  static constexpr std::size_t kInputBufferSize = 32 * 1024;

  // Reads the open file `fd` from its first byte by positioned reads, so the descriptor's own
  // offset is never used or moved; the caller keeps the descriptor open for the decoder's life.
  // Nothing is read until the first call of `read`.
  explicit GzipMember(int fd);
  ~GzipMember();
  GzipMember(const GzipMember&) = delete;
  GzipMember& operator=(const GzipMember&) = delete;

  // The next decoded bytes, valid until the next call; empty once the member has ended and its
  // checksum and length matched. Bytes after the member are never decoded. A file that does not
  // start with a gzip header fails with "invalid gzip header". After a failure every further call
  // fails the same way.
  Result<std::span<const std::byte>> read() override;

  // As `read`, but decodes into `out` (filled whole unless the member ends or fails first) and
  // gives the number of bytes written there; 0 once the member has ended and its trailer matched.
  Result<std::size_t> read_into(std::span<std::byte> out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The same decoding as GzipMember, done on a thread of its own up to a few buffers ahead of the
// reader, so that inflating and whatever the reader does with the bytes (writing files) overlap.
// The bytes, their order and every failure are exactly GzipMember's; the reader sees a failure
// only after every byte decoded before it. The thread starts at the first `read` and is stopped
// and joined when the object goes, so nothing of it outlives its owner.
class GzipMemberAhead final : public ByteStream {
 public:
  // A multiple of the tar block size, so that the pieces of a tar stream split at block bounds.
  static constexpr std::size_t kBufferSize = 256 * 1024;
  static constexpr std::size_t kBufferCount = 8;

  explicit GzipMemberAhead(int fd);
  ~GzipMemberAhead();
  GzipMemberAhead(const GzipMemberAhead&) = delete;
  GzipMemberAhead& operator=(const GzipMemberAhead&) = delete;

  Result<std::span<const std::byte>> read() override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vornhold::platform
