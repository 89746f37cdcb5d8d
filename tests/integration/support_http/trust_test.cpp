// Certificates are checked against the built-in roots alone, or the roots a test hands over.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "http_fixture.hpp"
#include "support/http/root_certificates.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::support::http {
namespace {

using namespace std::chrono_literals;

// The server's certificate is issued by the test CA; a second, unrelated CA and a file holding the
// test CA's certificate let the test try each other source of trust in turn.
TEST(Trust, OnlyTheRootSetOfTheClientCounts) {
  testing::HttpServer server(test_ca().issue_server_certificate());
  server.get("/manifest.json", [](auto&, auto& res) { res.set_content("{}", "text/plain"); });
  const testing::TestCa stranger("Stranger CA");
  testing::TempDir dir;
  testing::write_file(dir / "ca.pem", test_ca().certificate_pem());

  // Builds a client whose roots are exactly the ones given; none leaves it with the built-in roots
  // alone.
  auto with_roots = [](std::optional<std::string> roots) {
    ClientOptions options;
    options.total_timeout = 10s;
    options.root_certificates = std::move(roots);
    return Client::build(options).value();
  };
  const std::string url = server.url("/manifest.json");
  const std::string refused = "error sending request for url (" + url + ")";

  // The test CA is not among the built-in roots and the stranger did not issue the certificate, so
  // both fail when sending, while only the test CA's own certificate lets the request through.
  EXPECT_EQ(with_roots(std::nullopt).get(url), std::unexpected(refused));
  EXPECT_EQ(with_roots(stranger.certificate_pem()).get(url), std::unexpected(refused));
  auto trusted = with_roots(test_ca().certificate_pem()).get(url);
  ASSERT_TRUE(trusted) << trusted.error();
  EXPECT_EQ(trusted->read_all(10), "{}");

  {
    // Where the system's TLS library would look for roots: the client must not.
    testing::EnvVar file("SSL_CERT_FILE", (dir / "ca.pem").string());
    // Both variables point at the test CA's certificate, yet a client with only built-in roots
    // must still refuse the server.
    testing::EnvVar directory("SSL_CERT_DIR", dir.path().string());
    EXPECT_EQ(with_roots(std::nullopt).get(url), std::unexpected(refused));
  }
}

// Several clients with different roots exist at the same time, and each must decide trust by its
// own roots alone, in both rounds.
TEST(Trust, ClientsAliveAtOnceKeepTheirOwnRoots) {
  testing::HttpServer server(test_ca().issue_server_certificate());
  server.get("/x", [](auto&, auto& res) { res.set_content("ok", "text/plain"); });
  const testing::TestCa stranger("Stranger CA");
  auto with_roots = [](std::string roots) {
    ClientOptions options;
    options.total_timeout = 10s;
    options.root_certificates = std::move(roots);
    return Client::build(options);
  };
  const std::string url = server.url("/x");
  const std::string refused = "error sending request for url (" + url + ")";
  std::optional<Client> trusting = with_roots(test_ca().certificate_pem()).value();
  const Client other = with_roots(stranger.certificate_pem()).value();
  // The stranger comes first in this bundle, so the request succeeding shows that every
  // certificate in the text counts, not just the first.
  const Client both = with_roots(stranger.certificate_pem() + test_ca().certificate_pem()).value();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(other.get(url), std::unexpected(refused));
    auto got = trusting->get(url);
    ASSERT_TRUE(got) << got.error();
    // The client that made the request is destroyed before the body is read, and the read must
    // still return "ok".
    trusting.reset();  // a response outlives its client
    EXPECT_EQ(got->read_all(10), "ok");
    auto again = both.get(url);
    ASSERT_TRUE(again) << again.error();
    // Rebuilt so the second round repeats the checks with a fresh client while the other two stay
    // alive.
    trusting = with_roots(test_ca().certificate_pem()).value();
  }
  // Empty text, text with no certificate and a PEM cut after 200 characters must each make the
  // build fail.
  for (const std::string& bad : {std::string(), std::string("not a certificate"),
                                 test_ca().certificate_pem().substr(0, 200)}) {
    EXPECT_EQ(with_roots(bad).error(), "builder error") << bad;
  }
}

// Every certificate of a PEM text, each as its DER bytes.
std::set<std::string> certificates_in(std::string_view pem) {
  // The memory BIO reads straight from the caller's text, which outlives it here, and the
  // unique_ptr frees it on every path out.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  std::set<std::string> found;
  // Reading stops at the first point where no further certificate can be parsed; each one found is
  // re-encoded as DER, so the comparison ignores PEM line breaks and surrounding text, and the set
  // drops duplicates.
  while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    unsigned char* der = nullptr;
    // With der null, i2d_X509 allocates the buffer, which OPENSSL_free releases even when the
    // length is not positive.
    const int length = i2d_X509(certificate, &der);
    if (length > 0)
      found.emplace(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    X509_free(certificate);
  }
  ERR_clear_error();  // the end of the text reads as a "no start line" error
  return found;
}

// Gathers every certificate from .crt files anywhere below dir; a missing directory gives an empty
// set rather than an error.
std::set<std::string> certificates_in_files(const std::filesystem::path& dir) {
  std::set<std::string> found;
  if (!std::filesystem::is_directory(dir)) return found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().extension() == ".crt")
      found.merge(certificates_in(testing::read_file(entry.path())));
  return found;
}

// Compares the client's built-in roots with the certificates shipped under the system's bundle
// directory; requiring more than 100 keeps an empty or missing directory from making the equality
// trivially true.
TEST(Trust, TheBuiltInRootsAreTheMozillaSetAlone) {
  const auto built_in = certificates_in(built_in_root_certificates());
  const auto shipped = certificates_in_files("/usr/share/ca-certificates/mozilla");
  ASSERT_GT(shipped.size(), 100u);
  EXPECT_EQ(built_in.size(), shipped.size());
  EXPECT_TRUE(built_in == shipped);
  // What an administrator added to this machine is trusted here, not by the launcher built here.
  for (const auto& local : certificates_in_files("/usr/local/share/ca-certificates"))
    EXPECT_FALSE(built_in.contains(local));
}
}  // namespace
}  // namespace vornhold::support::http
