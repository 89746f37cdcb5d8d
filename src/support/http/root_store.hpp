// Root certificates parsed into one OpenSSL certificate store that every TLS connection shares.
// Parsing the 140-odd built-in roots costs tens of milliseconds; done once per process instead of
// once per connection, a new client's first request costs little more than its handshake.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "support/result.hpp"

namespace vornhold::support::http {

class RootStore {
 public:
  // The store of these PEM roots, parsed at once and kept for the process. Fails with "builder
  // error" when the text holds no certificate or one that does not parse.
  static Result<std::shared_ptr<const RootStore>> of(std::string_view pem);
  // The store of the built-in roots, parsed when the first TLS connection needs it and kept for
  // the process: a client that speaks only plain HTTP never pays for it.
  static std::shared_ptr<const RootStore> built_in();

  // `pem` must outlive the store.
  explicit RootStore(std::string_view pem) : pem_(pem) {}
  ~RootStore();
  RootStore(const RootStore&) = delete;
  RootStore& operator=(const RootStore&) = delete;

  // Trusts exactly these roots in a TLS context, sharing the store rather than copying it. False
  // when the roots do not parse.
  bool install(SSL_CTX* context) const;

 private:
  X509_STORE* store() const;

  std::string_view pem_;
  mutable std::once_flag parsed_;
  mutable X509_STORE* store_ = nullptr;
};

}  // namespace vornhold::support::http
