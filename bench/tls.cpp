/*
 * Measures TLS client cost against a local server. serve_tls runs a cpp-httplib TLS server on the
 * loopback address that answers "ok" to every GET path, writes its bound port to a file, and is
 * stopped by a detached thread once the lifetime has passed. run_tls_gets builds a new client for
 * each request, so every iteration pays for loading the root certificates and for a full
 * handshake. A missing file, a failed request or a wrong body throws, which the tool's main
 * reports.
 */
#include "tls.hpp"

#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/http/client.hpp"
#include "support/http/root_certificates.hpp"

namespace vornhold::bench {

namespace {

// Reads the whole file in binary mode into a string, throwing if it cannot be opened.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int serve_tls(const std::filesystem::path& certificate, const std::filesystem::path& key,
              const std::filesystem::path& port_file, std::chrono::seconds lifetime) {
  httplib::SSLServer server(certificate.c_str(), key.c_str());
  if (!server.is_valid()) {
    std::fprintf(stderr, "serve-tls: the certificate or key does not load\n");
    return 1;
  }
  // Head and body leave in separate writes: without this, Nagle's rule holds the second until the
  // client's delayed acknowledgement, and every request would measure that wait.
  server.set_tcp_nodelay(true);
  server.Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "serve-tls: cannot listen on loopback\n");
    return 1;
  }
  // The thread holds the server by reference, and stop makes listen_after_bind return, so the
  // function ends after about `lifetime`.
  std::thread stopper([&server, lifetime] {
    std::this_thread::sleep_for(lifetime);
    server.stop();
  });
  stopper.detach();
  std::ofstream(port_file) << port << "\n";
  server.listen_after_bind();
  return 0;
}

int run_tls_gets(const std::string& url, const std::string& roots_file, int count) {
  support::http::ClientOptions options;
  // Each request gets at most thirty seconds in total.
  options.total_timeout = std::chrono::seconds(30);
  constexpr std::string_view with_built_in = "builtin+";
  // "builtin+PATH" puts the built-in roots before the file's own certificates; any other value is
  // read as a path on its own.
  if (roots_file.starts_with(with_built_in))
    options.root_certificates = std::string(support::http::built_in_root_certificates()) +
                                read_text(roots_file.substr(with_built_in.size()));
  else
    options.root_certificates = read_text(roots_file);
  for (int i = 0; i < count; ++i) {
    auto client = support::http::Client::build(options);
    if (!client) throw std::runtime_error(client.error());
    auto response = client->get(url);
    if (!response) throw std::runtime_error(response.error());
    auto body = response->read_all(16);
    // Anything but the exact body "ok" counts as a failure.
    if (!body || *body != "ok") throw std::runtime_error("tls-get: unexpected body");
  }
  return 0;
}

}  // namespace vornhold::bench
