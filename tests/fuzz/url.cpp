// URLs from outside: a request URL as the manifest or a setting gives it, and the Location of a
// redirect resolved against it. An input is the URL, then (after a NUL) the Location header.
#include "support/http/url.hpp"

#include "fuzz_support.hpp"

using namespace vornhold;
namespace http = vornhold::support::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::split(fuzz::as_text(data, size), 2);
  auto url = http::parse_request_url(parts[0]);
  if (!url) return 0;
  FUZZ_CHECK(url->scheme == "http" || url->scheme == "https");
  // The normalised text is a request URL in its own right, of the same origin.
  auto again = http::parse_request_url(url->text);
  FUZZ_CHECK(again && again->origin == url->origin);
  if (parts.size() < 2) return 0;
  if (auto target = http::resolve_redirect(*url, parts[1])) {
    FUZZ_CHECK(target->scheme == "http" || target->scheme == "https");
  }
  return 0;
}
