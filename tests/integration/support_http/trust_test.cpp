// Certificates are checked against the built-in roots alone, or the roots a test hands over.
#include <gtest/gtest.h>

#include "http_fixture.hpp"
#include "support/http/root_certificates.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::support::http {
namespace {

using namespace std::chrono_literals;

TEST(Trust, OnlyTheRootSetOfTheClientCounts) {
  testing::HttpServer server(test_ca().issue_server_certificate());
  server.get("/manifest.json", [](auto&, auto& res) { res.set_content("{}", "text/plain"); });
  const testing::TestCa stranger("Stranger CA");
  testing::TempDir dir;
  testing::write_file(dir / "ca.pem", test_ca().certificate_pem());

  auto with_roots = [](std::optional<std::string> roots) {
    ClientOptions options;
    options.total_timeout = 10s;
    options.root_certificates = std::move(roots);
    return Client::build(options).value();
  };
  const std::string url = server.url("/manifest.json");
  const std::string refused = "error sending request for url (" + url + ")";

  EXPECT_EQ(with_roots(std::nullopt).get(url), std::unexpected(refused));
  EXPECT_EQ(with_roots(stranger.certificate_pem()).get(url), std::unexpected(refused));
  auto trusted = with_roots(test_ca().certificate_pem()).get(url);
  ASSERT_TRUE(trusted) << trusted.error();
  EXPECT_EQ(trusted->read_all(10), "{}");

  {
    // Where the system's TLS library would look for roots: the client must not.
    testing::EnvVar file("SSL_CERT_FILE", (dir / "ca.pem").string());
    testing::EnvVar directory("SSL_CERT_DIR", dir.path().string());
    EXPECT_EQ(with_roots(std::nullopt).get(url), std::unexpected(refused));
  }
}

TEST(Trust, TheBuiltInRootsAreTheBundleAsBuilt) {
  EXPECT_EQ(built_in_root_certificates(), testing::read_file("/etc/ssl/certs/ca-certificates.crt"));
}

}  // namespace
}  // namespace vornhold::support::http
