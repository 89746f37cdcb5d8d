/*
 * Sends a GET or JSON POST through Transfer and follows redirects itself. build sets up libcurl
 * once per process and picks the root store; get and post_json pack a Request for send, which
 * checks the URL and headers and then loops. Each pass, hop turns the request into a TransferSpec
 * for the current URL with the time still left, and a redirect status with a Location swaps in the
 * resolved target. The first head that is not followed is returned as a Response that still owns
 * its transfer.
 */
#include "support/http/client.hpp"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

#include "support/http/error_text.hpp"
#include "support/http/root_store.hpp"
#include "support/http/transfer.hpp"
#include "support/http/url.hpp"

namespace vornhold::support::http {

struct Client::Request {
  std::string url;
  std::optional<std::string> post_body;  // none: GET
  // None sends no Range header; otherwise the first byte offset wanted.
  std::optional<std::uint64_t> range_from;
  std::vector<Header> headers;
};

namespace {

bool global_init() {
  static std::once_flag once;
  static bool ok = false;
  // call_once makes concurrent first builds share one curl_global_init; a failure is remembered,
  // so every later build fails too.
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  // Besides letters and digits, these are the only characters a header name may hold.
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Refuses what would break the header block open (line ends above all) rather than send it.
bool is_valid_header(const Header& header) {
  if (header.name.empty()) return false;
  for (unsigned char c : header.name)
    if (!is_token_char(c)) return false;
  for (unsigned char c : header.value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

std::string header_line(const Header& header) {
  // libcurl drops a header written as "Name:"; "Name;" sends it with an empty value.
  if (header.value.empty()) return header.name + ";";
  return header.name + ": " + header.value;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Result<Client> Client::build(ClientOptions options) {
  if (!global_init()) return fail(std::string(error_text::builder));
  auto roots =
      options.root_certificates ? RootStore::of(*options.root_certificates) : RootStore::built_in();
  if (!roots) return fail(roots.error());
  return Client(std::move(options), std::move(*roots));
}

Client::Client(ClientOptions options, std::shared_ptr<const RootStore> roots)
    : options_(std::move(options)), roots_(std::move(roots)) {}

Result<Response> Client::get(std::string_view url, std::optional<std::uint64_t> range_from) const {
  return send(Request{std::string(url), std::nullopt, range_from, {}});
}

Result<Response> Client::post_json(std::string_view url, std::string body,
                                   std::vector<Header> headers) const {
  return send(Request{std::string(url), std::move(body), std::nullopt, std::move(headers)});
}

TransferSpec Client::hop(const Request& request, const std::string& url,
                         Clock::time_point started) const {
  TransferSpec spec;
  spec.url = url;
  spec.user_agent = options_.user_agent;
  spec.post_body = request.post_body;
  spec.connect_timeout = options_.connect_timeout;
  spec.roots = roots_;
  // Each hop gets only what is left of the total: a 60 s limit with 12 s spent on earlier hops
  // gives this hop 48 s.
  if (options_.total_timeout)
    spec.timeout = *options_.total_timeout -
                   std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  if (request.range_from)
    spec.header_lines.push_back("Range: bytes=" + std::to_string(*request.range_from) + "-");
  if (request.post_body) {
    spec.header_lines.push_back("Content-Type: application/json");
    spec.header_lines.push_back("Expect:");  // send the body at once, without a 100 round trip
  }
  for (const auto& header : request.headers) spec.header_lines.push_back(header_line(header));
  return spec;
}

Result<Response> Client::send(Request request) const {
  auto url = parse_request_url(request.url);
  if (!url) return fail(url.error());
  for (const auto& header : request.headers)
    if (!is_valid_header(header)) return fail(std::string(error_text::builder));
  const auto started = Clock::now();
  for (int redirects = 0;; ++redirects) {
    auto transfer = Transfer::open(hop(request, url->text, started));
    if (!transfer) return fail(transfer.error());
    Transfer& exchange = **transfer;
    if (!exchange.wait_head()) return fail(error_text::sending(url->text));
    // A redirect status without a Location is handed back as an ordinary response.
    if (!is_redirect(exchange.status()) || exchange.location().empty())
      return Response(std::move(*transfer), url->text);

    // redirects counts the hops already followed, so with max_redirects at 10 the eleventh
    // redirect response fails.
    if (redirects == max_redirects) return fail(error_text::redirect(url->text));
    auto next = resolve_redirect(*url, exchange.location());
    if (!next) return fail(error_text::redirect(url->text));
    // As browsers do: 307 and 308 repeat the request as it was, the others fetch the target.
    if (exchange.status() != 307 && exchange.status() != 308) request.post_body.reset();
    // Once the origin changes, the caller's headers are gone for the rest of the chain, even if a
    // later redirect leads back to the first origin.
    if (next->origin != url->origin) request.headers.clear();
    *url = std::move(*next);
  }
}

}  // namespace vornhold::support::http
