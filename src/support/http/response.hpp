// A response whose head has arrived; its body is read once, streamed or whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace vornhold::support::http {

class Transfer;

// How a streamed body ended without a network failure.
enum class BodyEnd {
  complete,  // every byte was handed to the callback
  stopped,   // the callback asked to stop; the rest was not read
};

// Gets each chunk as it arrives; returns false to stop the transfer there.
using ChunkSink = std::function<bool(std::string_view chunk)>;

class Response {
 public:
  Response(std::unique_ptr<Transfer> transfer, std::string url);
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  int status() const { return status_; }
  // The exact length the server declared (Content-Length); none for a chunked or unframed body.
  std::optional<std::uint64_t> content_length() const { return content_length_; }
  // The URL that answered, after any redirects.
  const std::string& url() const { return url_; }

  // Hands every chunk of the body to `sink` in order. A failure of the body stream, the total
  // time-out passing included, is "error decoding response body".
  Result<BodyEnd> stream(const ChunkSink& sink);

  // The whole body, read until it ends or more than `cap` bytes have arrived, whichever comes
  // first: a body past the cap is cut off there, so the result is longer than `cap` exactly when
  // the body was.
  Result<std::string> read_all(std::size_t cap);

 private:
  std::unique_ptr<Transfer> transfer_;  // released once the body is read, stopped or failed
  std::string url_;
  int status_ = 0;
  std::optional<std::uint64_t> content_length_;
};

}  // namespace vornhold::support::http
