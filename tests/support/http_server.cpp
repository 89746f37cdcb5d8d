#include "support/http_server.hpp"

#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

namespace vornhold::testing {

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

EVP_PKEY* new_key() {
  // A failed key generation returns null, and check turns that into an exception.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  check(key != nullptr, "key generation");
  return key;
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  // The context carries both issuer and subject, so "keyid:always" can copy the issuer's key
  // identifier, and "hash" derives the subject's identifier from its public key.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "extension");
  // X509_add_ext keeps its own copy, so the extension made here is freed right after.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `name`, signed by the issuer (itself when issuer is null).
X509* new_certificate(EVP_PKEY* key, const std::string& name, X509* issuer, EVP_PKEY* issuer_key) {
  // An atomic counter gives every certificate made in the process its own serial number, even
  // across threads.
  static std::atomic<long> serial{1};
  X509* certificate = X509_new();
  // Version value 2 is X.509 v3, which is what allows the extensions below.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
  // Validity runs from an hour back to a day ahead, so a small clock difference cannot make a
  // fresh certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* subject = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  X509* signer = issuer ? issuer : certificate;
  X509_set_issuer_name(certificate, X509_get_subject_name(signer));
  add_extension(certificate, signer, NID_subject_key_identifier, "hash");
  if (issuer) {
    add_extension(certificate, signer, NID_authority_key_identifier, "keyid:always");
    add_extension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(certificate, signer, NID_key_usage, "critical,digitalSignature");
    add_extension(certificate, signer, NID_ext_key_usage, "serverAuth");
    add_extension(certificate, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  } else {
    add_extension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  // A self-signed root has no issuer key and signs with its own key.
  check(X509_sign(certificate, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing");
  return certificate;
}

std::string pem_of(const std::function<int(BIO*)>& write) {
  BIO* bio = BIO_new(BIO_s_mem());
  check(write(bio) == 1, "PEM output");
  char* data = nullptr;
  // The returned pointer is into the BIO's own buffer, so it is copied into the string before
  // BIO_free.
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

TlsIdentity identity_of(X509* certificate, EVP_PKEY* key) {
  return {pem_of([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate); }),
          pem_of([&](BIO* bio) {
            return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
          })};
}

std::unique_ptr<httplib::Server> tls_server(const TlsIdentity& tls) {
  // Length -1 reads up to the terminating NUL, which std::string data() provides.
  BIO* cert_bio = BIO_new_mem_buf(tls.certificate_pem.data(), -1);
  BIO* key_bio = BIO_new_mem_buf(tls.private_key_pem.data(), -1);
  X509* certificate = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  BIO_free(cert_bio);
  BIO_free(key_bio);
  check(certificate && key, "reading the server identity");
  // The server context takes its own references.
  auto server = std::make_unique<httplib::SSLServer>(certificate, key);
  X509_free(certificate);
  EVP_PKEY_free(key);
  check(server->is_valid(), "TLS server set-up");
  return server;
}

}  // namespace

TestCa::TestCa(std::string name) : key_(new_key()) {
  certificate_ = new_certificate(key_, name, nullptr, nullptr);
  identity_ = identity_of(certificate_, key_);
}

TestCa::~TestCa() {
  X509_free(certificate_);
  EVP_PKEY_free(key_);
}

TlsIdentity TestCa::issue_server_certificate() const {
  EVP_PKEY* key = new_key();
  X509* certificate = new_certificate(key, "127.0.0.1", certificate_, key_);
  TlsIdentity identity = identity_of(certificate, key);
  X509_free(certificate);
  EVP_PKEY_free(key);
  return identity;
}

std::string SeenRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

HttpServer::HttpServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") {
  start();
}

HttpServer::HttpServer(const TlsIdentity& tls) : server_(tls_server(tls)), scheme_("https") {
  start();
}

void HttpServer::start() {
  auto dispatcher = [this](const httplib::Request& request, httplib::Response& response) {
    dispatch(request, response);
  };
  server_->Get(".*", dispatcher);
  server_->Post(".*", dispatcher);
  server_->set_keep_alive_timeout(1);
  // The port comes back as the chosen number, or as 0 or below on failure.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: cannot bind a loopback port");
  // The loop after the thread starts waits until the server is running, so a test's first request
  // cannot be refused.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpServer::~HttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Waking held handlers before stop() lets them return at once, so stop and join do not wait out
  // each handler's full hold limit.
  released_.notify_all();
  server_->stop();
  thread_.join();
}

void HttpServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  // Registering the same method and path again replaces the earlier handler.
  handlers_[{method, path}] = std::move(handler);
}

std::string HttpServer::url(std::string_view path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<SeenRequest> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void HttpServer::hold(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The wait ends early when the server is stopping; the caller cannot tell which way it ended.
  released_.wait_for(lock, limit, [this] { return stopping_; });
}

void HttpServer::dispatch(const httplib::Request& request, httplib::Response& response) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Every request is recorded, matched or not. The handler is copied under the lock and called
    // outside it, so a slow handler holds up neither other requests nor on().
    seen_.push_back({request.method, request.path, request.target, request.headers, request.body});
    auto it = handlers_.find({request.method, request.path});
    if (it != handlers_.end()) handler = it->second;
  }
  if (handler)
    handler(request, response);
  else
    response.status = 404;
}

// Asks the kernel for a free loopback port, then closes the socket, returning a port that had no
// listener at that moment.
int unused_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("unused_port: no loopback port");
  close(fd);
  return ntohs(address.sin_port);
}

HttpServer::Handler declared_body(std::string body, int status) {
  // The body is copied into the handler, and each response carries it with a Content-Length.
  return [body, status](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, "application/octet-stream");
  };
}

HttpServer::Handler chunked_body(std::string body) {
  return [body](const httplib::Request&, httplib::Response& res) {
    // The whole body goes out as one chunk and then the stream ends, with no Content-Length sent.
    res.set_chunked_content_provider("application/octet-stream",
                                     [body](std::size_t, httplib::DataSink& sink) {
                                       sink.write(body.data(), body.size());
                                       sink.done();
                                       return true;
                                     });
  };
}

}  // namespace vornhold::testing
