// Decodes the first gzip member of a file, streamed through a fixed input buffer.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "support/fs.hpp"
#include "support/result.hpp"

namespace vornhold::platform {

class GzipMember {
 public:
  // The file is read in pieces of this size, never more at once.
  static constexpr std::size_t kInputBufferSize = 32 * 1024;

  // Takes over the open file; nothing is read until the first call of `read`.
  explicit GzipMember(support::UniqueFd file);
  ~GzipMember();
  GzipMember(const GzipMember&) = delete;
  GzipMember& operator=(const GzipMember&) = delete;

  // The next decoded bytes, valid until the next call; empty once the member has ended and its
  // checksum and length matched. Bytes after the member are never decoded. A file that does not
  // start with a gzip header fails with "invalid gzip header". After a failure every further call
  // fails the same way.
  Result<std::span<const std::byte>> read();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vornhold::platform
