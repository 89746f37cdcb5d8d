/*
 * Wraps a Transfer whose head has arrived, copying its status and declared length at construction.
 * stream moves the transfer out before reading, so the body is read only once, and a second call
 * finds nothing and reports complete.
 */
#include "support/http/response.hpp"

#include "support/http/error_text.hpp"
#include "support/http/transfer.hpp"

namespace vornhold::support::http {

Response::Response(std::unique_ptr<Transfer> transfer, std::string url)
    : transfer_(std::move(transfer)),
      url_(std::move(url)),
      status_(transfer_->status()),
      content_length_(transfer_->content_length()) {}

Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

Result<BodyEnd> Response::stream(const ChunkSink& sink) {
  if (!transfer_) return BodyEnd::complete;
  // Closing the connection as soon as the body is over frees the server and the socket at once.
  auto transfer = std::move(transfer_);
  std::string chunk;
  for (;;) {
    switch (transfer->read(chunk)) {
      case Transfer::Read::chunk:
        // Returning here destroys the local transfer, so the rest of the body is never fetched.
        if (!sink(chunk)) return BodyEnd::stopped;
        break;
      case Transfer::Read::end:
        return BodyEnd::complete;
      case Transfer::Read::failed:
        return fail(std::string(error_text::body));
    }
  }
}

Result<std::string> Response::read_all(std::size_t cap) {
  std::string body;
  auto end = stream([&](std::string_view chunk) {
    body.append(chunk);
    // The chunk that crosses the cap is kept whole: with cap 10 and two 8-byte chunks the result
    // holds 16 bytes.
    return body.size() <= cap;
  });
  if (!end) return fail(end.error());
  return body;
}

}  // namespace vornhold::support::http
