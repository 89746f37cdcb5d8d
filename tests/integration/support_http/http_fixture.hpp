// What the client tests share: a loopback server over HTTP or HTTPS, and clients that trust it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/http/client.hpp"
#include "support/http_server.hpp"

namespace vornhold::support::http {

enum class Scheme { http, https };

inline std::string scheme_name(const ::testing::TestParamInfo<Scheme>& info) {
  return info.param == Scheme::http ? "http" : "https";
}

// One CA for the whole run: every HTTPS test server carries a certificate it issued.
inline const testing::TestCa& test_ca() {
  static const testing::TestCa ca;
  return ca;
}

inline std::unique_ptr<testing::HttpServer> make_server(Scheme scheme) {
  if (scheme == Scheme::http) return std::make_unique<testing::HttpServer>();
  return std::make_unique<testing::HttpServer>(test_ca().issue_server_certificate());
}

class HttpFixture : public ::testing::TestWithParam<Scheme> {
 protected:
  HttpFixture() : server_(make_server(GetParam())) {}

  ClientOptions options(std::chrono::milliseconds total = std::chrono::seconds(10)) const {
    ClientOptions options;
    options.total_timeout = total;
    if (GetParam() == Scheme::https) options.root_certificates = test_ca().certificate_pem();
    return options;
  }

  Client client(std::chrono::milliseconds total = std::chrono::seconds(10)) const {
    return Client::build(options(total)).value();
  }

  testing::HttpServer& server() { return *server_; }

 private:
  std::unique_ptr<testing::HttpServer> server_;
};

}  // namespace vornhold::support::http
