/*
 * Checks a decoded minisign Signature against a PublicKey and the signed data, returning the first
 * check that fails. The order is the prehashed algorithm, the matching key id, library start-up,
 * the Ed25519 signature of the BLAKE2b digest of the data, and last the global signature over the
 * signature bytes and the trusted comment.
 */
#include <sodium.h>

#include <mutex>
#include <string>

#include "support/minisign/minisign.hpp"

namespace vornhold::support::minisign {

namespace {

bool sodium_ready() {
  static std::once_flag once;
  static bool ok = false;
  // call_once runs sodium_init a single time across threads; its result is kept, so a failed start
  // is never retried.
  std::call_once(once, [] { ok = sodium_init() >= 0; });
  return ok;
}

bool signs(const std::array<unsigned char, 64>& signature, const unsigned char* message,
           std::size_t size, const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message, size, key.key.data()) == 0;
}

}  // namespace

std::expected<void, VerifyError> verify(const PublicKey& key, const Signature& signature,
                                        std::string_view data) {
  if (signature.algorithm[0] != 'E' || signature.algorithm[1] != 'D')
    return std::unexpected(VerifyError::legacy_signature);
  if (signature.key_id != key.key_id) return std::unexpected(VerifyError::key_id_mismatch);
  // Without a working library nothing can be shown to be signed: refuse.
  if (!sodium_ready()) return std::unexpected(VerifyError::signature_invalid);

  // The 64-byte unkeyed digest (nullptr, 0) is the message that the prehashed signature signs; the
  // data itself is never signed directly.
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size(), nullptr, 0);
  if (!signs(signature.signature, digest, sizeof digest, key))
    return std::unexpected(VerifyError::signature_invalid);

  // The global message is the 64 signature bytes followed by the trusted comment's bytes: a
  // comment "x" gives 65 bytes.
  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.trusted_comment;
  if (!signs(signature.global_signature, reinterpret_cast<const unsigned char*>(global.data()),
             global.size(), key))
    return std::unexpected(VerifyError::global_signature_invalid);
  return {};
}

}  // namespace vornhold::support::minisign
