// The launcher's HTTP client over libcurl: GET (optionally ranged) and JSON POST, redirects
// followed, certificates checked against the built-in roots alone.
//
// A Client holds only its options and the shared, read-only store of its roots, so one may serve
// several threads at once and many requests in turn; each request gets its own connection. A
// Response belongs to one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/http/client_options.hpp"
#include "support/http/response.hpp"
#include "support/result.hpp"

namespace vornhold::support::http {

struct TransferSpec;
class RootStore;

struct Header {
  std::string name;
  std::string value;
};

// Redirects followed per request; one more is "error following redirect".
inline constexpr int max_redirects = 10;

class Client {
 public:
  // Fails with "builder error" when libcurl cannot be set up or the roots do not parse.
  static Result<Client> build(ClientOptions options = {});

  // A GET; with `range_from` it asks for the bytes from that offset on ("Range: bytes=N-").
  Result<Response> get(std::string_view url,
                       std::optional<std::uint64_t> range_from = std::nullopt) const;

  // A POST of a JSON body ("Content-Type: application/json") with the caller's headers. The
  // headers may carry credentials, so they go only to the URL's own origin, never to another one
  // a redirect points at.
  Result<Response> post_json(std::string_view url, std::string body,
                             std::vector<Header> headers = {}) const;

  const ClientOptions& options() const { return options_; }

 private:
  struct Request;
  using Clock = std::chrono::steady_clock;
  Client(ClientOptions options, std::shared_ptr<const RootStore> roots);
  Result<Response> send(Request request) const;
  // One exchange of a request: what goes to `url`, with what is left of the total time.
  TransferSpec hop(const Request& request, const std::string& url, Clock::time_point started) const;

  ClientOptions options_;
  std::shared_ptr<const RootStore> roots_;
};

}  // namespace vornhold::support::http
