// Obtaining a release manifest: both documents downloaded with size caps, the signature checked
// over the exact bytes received, then decoded and validated.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "manifest/manifest.hpp"
#include "support/http/client.hpp"
#include "support/result.hpp"

namespace vornhold::manifest {

inline constexpr std::size_t manifest_cap = 1'048'576;
inline constexpr std::size_t signature_cap = 16'384;

// What a fetch trusts and how its client behaves. The launcher always uses the built-in settings;
// a test passes a key whose secret it holds and the roots of its own certificate authority.
struct FetchSettings {
  std::string trusted_key;  // minisign public key text
  support::http::ClientOptions client;

  // The build's manifest signing key, and the manifest client options.
  static FetchSettings built_in();
};

// The manifest at VORNHOLD_MANIFEST_URL (read on every call) or else at `default_url`, together
// with its signature at the same URL followed by ".minisig".
Result<Manifest> fetch_manifest(std::string_view default_url);
Result<Manifest> fetch_manifest(std::string_view default_url, const FetchSettings& settings);

// One GET whose body may not exceed `cap` bytes; `label` names the document in messages.
Result<std::string> fetch_capped(const support::http::Client& client, std::string_view url,
                                 std::string_view label, std::size_t cap);

}  // namespace vornhold::manifest
