// Minisign public keys and signature files, and verification of prehashed signatures.
//
// A signature file has four lines: an untrusted comment, the signature (algorithm, key id,
// Ed25519 signature), "trusted comment: " and its text, and the global signature over the
// signature bytes followed by that text. Only the prehashed form ("ED", a signature of the
// BLAKE2b-512 digest of the data) is accepted for verification; the legacy form ("Ed", a signature
// of the raw data) decodes but is refused.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace vornhold::support::minisign {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};  // Ed25519
};

struct Signature {
  std::array<unsigned char, 2> algorithm{};  // "Ed" (legacy) or "ED" (prehashed)
  KeyId key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // the third line without "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
};

// The key's base64 text (56 characters for 42 bytes: "Ed", key id, Ed25519 key); white space around
// it is ignored. Fails with "Invalid encoding in minisign data" or "This signature algorithm is not
// supported by this implementation".
Result<PublicKey> decode_public_key(std::string_view text);

// The whole signature file, LF or CR LF line ends; the same two failure texts.
Result<Signature> decode_signature(std::string_view text);

// Why a signature was refused. The launcher tells players only that the source is not trusted.
enum class VerifyError {
  legacy_signature,
  key_id_mismatch,
  signature_invalid,
  global_signature_invalid,
};

std::expected<void, VerifyError> verify(const PublicKey& key, const Signature& signature,
                                        std::string_view data);

}  // namespace vornhold::support::minisign
