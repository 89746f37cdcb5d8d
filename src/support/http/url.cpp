#include "support/http/url.hpp"

#include <curl/curl.h>

#include <memory>

#include "support/http/error_text.hpp"

namespace vornhold::support::http {

namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || value == nullptr)
    return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Whether the normalised text reads back as itself. The parser decodes some escapes of a host
// ("%7F" becomes the byte itself) and then writes a text that it refuses to read again: such a
// URL could never be requested, and would carry a control character into messages.
bool reads_back(const std::string& text) {
  UrlHandle again(curl_url());
  if (!again) return false;
  const auto set = curl_url_set(again.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  return set == CURLUE_OK && part(again.get(), CURLUPART_URL) == text;
}

// Reads the parts of a handle that holds a parsed URL; none when it has no host or its text does
// not read back as itself.
std::optional<Url> describe(CURLU* handle) {
  auto text = part(handle, CURLUPART_URL);
  auto scheme = part(handle, CURLUPART_SCHEME);
  auto host = part(handle, CURLUPART_HOST);
  auto port = part(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!text || !scheme || !host || host->empty() || !reads_back(*text)) return std::nullopt;
  Url url{*text, lower(*scheme), ""};
  url.origin = url.scheme + "://" + lower(*host) + ":" + port.value_or("");
  return url;
}

bool is_web_scheme(const Url& url) { return url.scheme == "http" || url.scheme == "https"; }

}  // namespace

Result<Url> parse_request_url(std::string_view text) {
  UrlHandle handle(curl_url());
  // A NUL would cut the text short on its way into the C interface.
  if (!handle || text.find('\0') != std::string_view::npos)
    return fail(std::string(error_text::builder));
  const std::string owned(text);
  if (curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK)
    return fail(std::string(error_text::builder));
  auto url = describe(handle.get());
  if (!url) return fail(std::string(error_text::builder));
  if (!is_web_scheme(*url)) return fail(error_text::builder_for(url->text));
  return *url;
}

std::optional<Url> resolve_redirect(const Url& base, std::string_view location) {
  UrlHandle handle(curl_url());
  if (!handle || location.find('\0') != std::string_view::npos) return std::nullopt;
  if (curl_url_set(handle.get(), CURLUPART_URL, base.text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK)
    return std::nullopt;
  // Servers write Location loosely; encode spaces and non-ASCII bytes rather than refuse them.
  const std::string owned(location);
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;
  if (curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(), flags) != CURLUE_OK)
    return std::nullopt;
  auto url = describe(handle.get());
  if (!url || !is_web_scheme(*url)) return std::nullopt;
  return url;
}

}  // namespace vornhold::support::http
