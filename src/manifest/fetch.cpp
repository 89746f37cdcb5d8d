/*
 * Downloads the release manifest and its detached minisign signature with one HTTP client. It
 * verifies the signature over the raw manifest bytes, and only then parses and validates the
 * manifest. fetch_capped does each download, refusing an oversize body either from its declared
 * length or while streaming. Every failing step returns a message that names that step.
 */
#include "manifest/fetch.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "build_settings.hpp"
#include "manifest/validate.hpp"
#include "support/http/status.hpp"
#include "support/minisign/minisign.hpp"
#include "support/text.hpp"

namespace vornhold::manifest {
namespace {

namespace http = support::http;
namespace minisign = support::minisign;

// Taken exactly as set, even empty; a value that is not UTF-8 counts as unset.
std::string manifest_url(std::string_view default_url) {
  const char* value = std::getenv("VORNHOLD_MANIFEST_URL");
  if (value != nullptr && text::is_valid_utf8(value)) return value;
  return std::string(default_url);
}

// For example: "manifest too large: 2000000 bytes (cap 1048576)".
std::string too_large(std::string_view label, std::uint64_t length, std::size_t cap) {
  return std::string(label) + " too large: " + std::to_string(length) + " bytes (cap " +
         std::to_string(cap) + ")";
}

// Only the exact bytes received are checked; which requirement failed is not told.
Result<void> check_signature(std::string_view manifest, std::string_view signature,
                             std::string_view trusted_key) {
  // The checks run in order: signature text, trusted key, signature decoding, then verification. A
  // bad built-in key is therefore reported before any fault in the signature itself.
  if (!text::is_valid_utf8(signature)) return fail("manifest signature body: not utf-8");
  auto key = minisign::decode_public_key(trusted_key);
  if (!key) return fail("update source not trusted: bad public key (" + key.error() + ")");
  auto decoded = minisign::decode_signature(signature);
  if (!decoded) return fail("update source not trusted: bad signature (" + decoded.error() + ")");
  if (!minisign::verify(*key, *decoded, manifest)) return fail("update source not trusted");
  return {};
}

}  // namespace

FetchSettings FetchSettings::built_in() {
  return FetchSettings{std::string(build::minisign_public_key), http::ClientOptions::manifest()};
}

Result<Manifest> fetch_manifest(std::string_view default_url) {
  return fetch_manifest(default_url, FetchSettings::built_in());
}

Result<Manifest> fetch_manifest(std::string_view default_url, const FetchSettings& settings) {
  auto client = http::Client::build(settings.client);
  if (!client) return fail("http client: " + client.error());
  auto url = manifest_url(default_url);
  auto manifest = fetch_capped(*client, url, "manifest", manifest_cap);
  if (!manifest) return fail(manifest.error());
  // The signature URL is built from the resolved URL, so an override moves both documents
  // together.
  auto signature = fetch_capped(*client, url + ".minisig", "manifest signature", signature_cap);
  if (!signature) return fail(signature.error());
  // Parsing waits for the signature check, so the parser only ever sees bytes that the trusted key
  // signed.
  if (auto trusted = check_signature(*manifest, *signature, settings.trusted_key); !trusted)
    return fail(trusted.error());
  auto parsed = parse_manifest(*manifest);
  if (!parsed) return fail("manifest parse failed: " + parsed.error());
  if (auto valid = validate_manifest(*parsed); !valid) return fail(valid.error());
  return parsed;
}

Result<std::string> fetch_capped(const http::Client& client, std::string_view url,
                                 std::string_view label, std::size_t cap) {
  const std::string failed = std::string(label) + " fetch failed: ";
  auto response = client.get(url);
  if (!response) return fail(failed + response.error());
  // An error status is reported as a fetch failure before any size check.
  if (auto status = http::status_error(response->status(), response->url()))
    return fail(failed + *status);
  // A declared length over the cap is refused before any body byte is read.
  if (auto declared = response->content_length(); declared && *declared > cap)
    return fail(too_large(label, *declared, cap));
  // An undeclared body is read to its end so that the message names its whole length, but bytes
  // past the cap are only counted: memory never holds more than the cap and one chunk.
  std::string body;
  std::uint64_t received = 0;
  // Returning true keeps the stream going. With cap 16384 and two chunks of 10000, the first is
  // kept and the second only counted, so the call fails naming 20000 bytes.
  auto end = response->stream([&](std::string_view chunk) {
    received += chunk.size();
    if (received <= cap) body.append(chunk);
    return true;
  });
  if (!end) return fail(std::string(label) + " body: " + end.error());
  if (received > cap) return fail(too_large(label, received, cap));
  return body;
}

}  // namespace vornhold::manifest
