// The carried page files: looked up by exact key and decompressed only when served.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/embedded.hpp"
#include "support/result.hpp"

namespace vornhold::shell {

// What the launcher's scheme answers for one path.
struct PageResponse {
  int status;
  std::string_view reason;
  std::string content_type;
  std::string body;
};

// The whole decompressed form of Brotli data.
Result<std::string> brotli_decompress(std::span<const unsigned char> compressed);

// The content type of a page file by its extension; text/plain for any other.
std::string_view content_type_of(std::string_view key);

class PageFiles {
 public:
  explicit PageFiles(std::span<const embedded::Blob> files) : files_(files) {}

  // The file under exactly this key, decompressed, or a plain not-found answer.
  PageResponse serve(std::string_view path) const;

 private:
  std::span<const embedded::Blob> files_;
};

}  // namespace vornhold::shell
