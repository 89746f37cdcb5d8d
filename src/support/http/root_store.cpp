#include "support/http/root_store.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <map>
#include <mutex>
#include <string>

#include "support/http/error_text.hpp"
#include "support/http/root_certificates.hpp"

namespace vornhold::support::http {

namespace {

// Every certificate of the text into a new store; none when the text holds none or a broken one.
X509_STORE* parse(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> input(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  X509_STORE* store = X509_STORE_new();
  if (!input || !store) {
    X509_STORE_free(store);
    return nullptr;
  }
  int count = 0;
  while (X509* certificate = PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr)) {
    const bool added = X509_STORE_add_cert(store, certificate) == 1;
    X509_free(certificate);
    if (!added) break;
    ++count;
  }
  // The loop ends at the text's end ("no start line") or at a certificate that does not parse.
  const unsigned long last = ERR_peek_last_error();
  const bool clean_end =
      ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE;
  ERR_clear_error();
  if (count == 0 || !clean_end) {
    X509_STORE_free(store);
    return nullptr;
  }
  return store;
}

}  // namespace

RootStore::~RootStore() { X509_STORE_free(store_); }

X509_STORE* RootStore::store() const {
  std::call_once(parsed_, [this] { store_ = parse(pem_); });
  return store_;
}

bool RootStore::install(SSL_CTX* context) const {
  X509_STORE* roots = store();
  if (!roots) return false;
  // Takes a reference: the store outlives the context even if the client goes first.
  SSL_CTX_set1_cert_store(context, roots);
  return true;
}

Result<std::shared_ptr<const RootStore>> RootStore::of(std::string_view pem) {
  // Kept for the life of the process: the launcher itself has one root set, and tests only a few.
  // Each store reads its text from the map's key, which never moves.
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const RootStore>, std::less<>> stores;
  std::lock_guard lock(mutex);
  if (auto found = stores.find(pem); found != stores.end()) return found->second;
  auto entry = stores.emplace(std::string(pem), nullptr).first;
  entry->second = std::make_shared<const RootStore>(entry->first);
  if (!entry->second->store()) {
    stores.erase(entry);
    return fail(std::string(error_text::builder));
  }
  return entry->second;
}

std::shared_ptr<const RootStore> RootStore::built_in() {
  static const auto store = std::make_shared<const RootStore>(built_in_root_certificates());
  return store;
}

}  // namespace vornhold::support::http
