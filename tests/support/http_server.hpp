// Loopback HTTP and HTTPS servers for tests, over cpp-httplib, with handlers scripted per path, a
// record of every request seen, and a throw-away certificate authority for the HTTPS ones.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vornhold::testing {

// A private key and its certificate, both PEM.
struct TlsIdentity {
  std::string certificate_pem;
  std::string private_key_pem;
};

// A certificate authority made for one test. It issues server certificates for 127.0.0.1 and
// localhost; trust it by handing certificate_pem() to a client.
class TestCa {
 public:
  explicit TestCa(std::string name = "Vornhold Test CA");
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  const std::string& certificate_pem() const { return identity_.certificate_pem; }
  TlsIdentity issue_server_certificate() const;

 private:
  EVP_PKEY* key_ = nullptr;
  X509* certificate_ = nullptr;
  TlsIdentity identity_;
};

struct SeenRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // as sent: path and query
  httplib::Headers headers;
  std::string body;

  // The value of a header, or "" when it was not sent.
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
};

class HttpServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  HttpServer();                                 // plain HTTP on 127.0.0.1, a free port
  explicit HttpServer(const TlsIdentity& tls);  // HTTPS with that certificate
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Routes by method and exact path (no query); may be called while the server runs. Paths
  // without a handler answer 404. Note that cpp-httplib answers a Range request for a body given
  // with set_content by itself, with 206 and the slice asked for.
  void on(const std::string& method, const std::string& path, Handler handler);
  void get(const std::string& path, Handler handler) { on("GET", path, std::move(handler)); }
  void post(const std::string& path, Handler handler) { on("POST", path, std::move(handler)); }

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (or https) followed by `path`.
  std::string url(std::string_view path = "/") const;
  std::vector<SeenRequest> requests() const;

  // For a handler or body provider that must stall: waits up to `limit`, and returns at once when
  // the server shuts down, so a stalled exchange never slows a test's end.
  void hold(std::chrono::milliseconds limit) const;

 private:
  void start();
  void dispatch(const httplib::Request& request, httplib::Response& response);

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable released_;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, Handler> handlers_;
  std::vector<SeenRequest> seen_;
};

// A loopback port on which nothing listens (bound once, then released).
int unused_port();

// Answers with the whole body and its Content-Length.
HttpServer::Handler declared_body(std::string body, int status = 200);
// Answers with the body in chunked framing, so no length is declared.
HttpServer::Handler chunked_body(std::string body);

}  // namespace vornhold::testing
