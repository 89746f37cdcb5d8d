// SHA-256 over OpenSSL's EVP interface, which picks the CPU's SHA instructions where they exist.
#pragma once

#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vornhold::support {

using Sha256Digest = std::array<std::uint8_t, 32>;

// An incremental digest: feed bytes in any number of pieces, then finish once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  // The digest of everything fed so far; the object is spent afterwards.
  Sha256Digest finish();

 private:
  EVP_MD_CTX* context_;
};

// Small hexadecimal digits, high half of each byte first.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace vornhold::support
