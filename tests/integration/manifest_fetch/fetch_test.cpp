// The manifest fetch against a loopback distribution server, with signatures from the real
// minisign tool.
#include "manifest/fetch.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "support/manifest_fixture.hpp"

namespace vornhold::manifest {
namespace {

using namespace std::chrono_literals;
using testing::ManifestServer;
using testing::valid_manifest;

// Integration tests for fetch_manifest against a loopback ManifestServer that serves a manifest
// and its minisign signature. Each test publishes the documents, calls the fetch, and checks
// either the returned Manifest or the exact error text, along with the requests the server
// recorded. The helpers at the top edit a valid signature file line by line so that a single
// defect can be injected. The expected messages fix an order of checks: the status and size of
// each body, then UTF-8, then verification against the trusted key, then JSON parsing, then
// manifest validation. kDocument is the serialized valid_manifest() that most cases publish and
// sign.
const std::string kDocument = testing::manifest_json(valid_manifest());

// Replaces the content of the zero-based line `index` but keeps its line feed. The prefix runs to
// the start of that line, and the suffix starts at the line feed that ended it. For example,
// replace_line("a\nb\nc\n", 1, "X") joins "a\n", "X" and "\nc\n" into "a\nX\nc\n". The replaced
// line must end in a line feed: otherwise find returns npos and substr throws std::out_of_range.
std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(0, start) + line + text.substr(text.find('\n', start));
}

// Returns line `index` without its line feed. When no line feed follows, the computed length runs
// past the end and substr stops at the end of the text, so a last line without a line feed is
// returned whole.
std::string line_of(const std::string& text, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// The signature line with its two algorithm bytes replaced.
std::string with_algorithm(const std::string& signature, const char (&algorithm)[3]) {
  auto line = line_of(signature, 1);
  // 74 bytes is the decoded size of a minisign signature line: two algorithm bytes, an eight-byte
  // key id and a 64-byte Ed25519 signature.
  unsigned char bytes[74];
  std::size_t length = 0;
  sodium_base642bin(bytes, sizeof bytes, line.data(), line.size(), nullptr, &length, nullptr,
                    sodium_base64_VARIANT_ORIGINAL);
  bytes[0] = algorithm[0];
  bytes[1] = algorithm[1];
  // ENCODED_LEN counts the terminating NUL that sodium_bin2base64 writes, and the resize below
  // drops it. For 74 bytes that is 4 × 25 + 1 = 101, leaving a 100-character line.
  std::string encoded(sodium_base64_ENCODED_LEN(74, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.size() - 1);
  return replace_line(signature, 1, encoded);
}

// Turns every "\n" into "\r\n". After the insert, the line feed sits at at + 1, so stepping by two
// moves past it; a step of one would find the same line feed again forever. For example, "a\nb\n"
// becomes "a\r\nb\r\n".
std::string crlf(std::string text) {
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
    text.insert(at, "\r");
  return text;
}

// The first three lines only, the last of them without its line feed.
std::string first_three_lines(const std::string& text) {
  // For text ending in a line feed, rfind from size - 2 skips that final line feed and finds the
  // one before the last line. For example, "a\nb\nc\nd\n" (8 bytes) gives position 5 and so
  // "a\nb\nc". On a signature file this drops the global signature line.
  return text.substr(0, text.rfind('\n', text.size() - 2));
}

using Handler = testing::HttpServer::Handler;

// A valid signed manifest padded with trailing white space to exactly `size` bytes.
std::string padded_document(std::size_t size) {
  // `size` must be at least kDocument.size(). The trailing white space leaves the parsed manifest
  // unchanged, but it is part of the bytes that are signed and measured against the caps.
  return kDocument + std::string(size - kDocument.size(), ' ');
}

// Fixture with one ManifestServer per test; fetch() calls fetch_manifest with that server's
// settings.
class FetchManifest : public ::testing::Test {
 protected:
  // The URL passed here is not the one requested: the first test sees its requests arrive at the
  // server's /manifest/ paths.
  Result<Manifest> fetch() {
    return fetch_manifest("http://127.0.0.1:1/unused", server_.settings());
  }
  // Request targets in the order the server recorded them, path and query included.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server_.http().requests()) out.push_back(r.target);
    return out;
  }
  // The server's manifest URL with `suffix` appended verbatim, for example a query such as
  // "?channel=beta".
  std::string url(const std::string& suffix = "") { return server_.manifest_url() + suffix; }

  ManifestServer server_;
};

// A successful fetch is exactly two requests, manifest first and signature second. Each is a
// bodyless GET with the launcher's User-Agent and no Range header, so neither document is asked
// for in parts.
TEST_F(FetchManifest, ReturnsTheVerifiedManifestAfterTwoPlainGets) {
  server_.publish(kDocument);
  auto m = fetch();
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(*m, valid_manifest());
  auto seen = server_.http().requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/manifest/manifest.json");
  EXPECT_EQ(seen[1].target, "/manifest/manifest.json.minisig");
  for (const auto& r : seen) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("User-Agent"), "vornhold-launcher/0.1.9");
    EXPECT_FALSE(r.has_header("Range"));
    EXPECT_TRUE(r.body.empty());
  }
}

// The server presents a certificate from a test CA that only the settings' root_certificates name.
TEST(FetchManifestOverHttps, TrustsOnlyTheGivenRoots) {
  testing::TestCa ca;
  ManifestServer server(ca);
  server.publish(kDocument);
  auto m = fetch_manifest("unused", server.settings());
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(*m, valid_manifest());

  auto built_in_roots = server.settings();
  // With root_certificates reset, the test CA is no longer trusted. The request fails before any
  // response and is reported as a send error naming the manifest URL.
  built_in_roots.client.root_certificates.reset();
  auto refused = fetch_manifest("unused", built_in_roots);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "manifest fetch failed: error sending request for url (" + server.manifest_url() + ")");
}

// One parameter of the Signatures suite. `served` builds the (document, signature) pair to
// publish, using the server whose key() is the trusted key.
struct SignatureCase {
  std::string name;
  // From the document that is served and its signature by the trusted key, what is served.
  std::function<std::pair<std::string, std::string>(ManifestServer&)> served;
  std::string message;  // empty: the fetch succeeds
};

// Lets GoogleTest print a parameter by its name in failure output instead of dumping its bytes.
void PrintTo(const SignatureCase& c, std::ostream* os) { *os << c.name; }

// Parameterized over SignatureCase while reusing FetchManifest's server and fetch().
class Signatures : public FetchManifest, public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(Signatures, AreCheckedOverTheExactBytes) {
  auto [document, signature] = GetParam().served(server_);
  server_.publish(document, signature);
  auto m = fetch();
  if (GetParam().message.empty()) {
    EXPECT_TRUE(m) << m.error();
  } else {
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), GetParam().message);
  }
}

// Signs `document` with the server's trusted key, passing `options` through to the signer.
std::pair<std::string, std::string> signed_by(ManifestServer& s, const std::string& document,
                                              const testing::SignOptions& options = {}) {
  return {document, s.key().sign(document, options)};
}

// Each case pairs one kind of defect with its error. A signature that decodes but does not verify
// gives the bare "update source not trusted". A signature or key that cannot be decoded, or that
// uses an unsupported algorithm, adds the reason in parentheses.
INSTANTIATE_TEST_SUITE_P(
    Cases, Signatures,
    ::testing::Values(
        SignatureCase{"valid", [](ManifestServer& s) { return signed_by(s, kDocument); }, ""},
        SignatureCase{"crlf_line_ends",
                      [](ManifestServer& s) {
                        // CRLF line ends in the signature file are accepted; the signed document
                        // itself is unchanged.
                        return std::pair{kDocument, crlf(s.key().sign(kDocument))};
                      },
                      ""},
        SignatureCase{"without_final_line_feed",
                      [](ManifestServer& s) {
                        auto sig = s.key().sign(kDocument);
                        // Dropping the last byte removes the signature file's final line feed,
                        // which is also accepted.
                        return std::pair{kDocument, sig.substr(0, sig.size() - 1)};
                      },
                      ""},
        SignatureCase{"legacy",
                      [](ManifestServer& s) { return signed_by(s, kDocument, {.legacy = true}); },
                      "update source not trusted"},
        SignatureCase{"another_key",
                      [](ManifestServer&) {
                        // A freshly made key produces a well-formed signature, but not with the
                        // key in the settings.
                        return std::pair{kDocument, testing::MinisignKey().sign(kDocument)};
                      },
                      "update source not trusted"},
        SignatureCase{"one_changed_byte",
                      [](ManifestServer& s) {
                        auto changed = kDocument;
                        // Turns the first "1.4.0" into "2.4.0" after the signature was made over
                        // the original text.
                        changed[changed.find("1.4.0")] = '2';
                        return std::pair{changed, s.key().sign(kDocument)};
                      },
                      "update source not trusted"},
        SignatureCase{"one_byte_more",
                      [](ManifestServer& s) {
                        // A single trailing space added after signing is refused: white space
                        // outside the JSON still counts, because verification runs over the exact
                        // bytes received.
                        return std::pair{kDocument + " ", s.key().sign(kDocument)};
                      },
                      "update source not trusted"},
        SignatureCase{
            "changed_trusted_comment",
            [](ManifestServer& s) {
              auto sig = s.key().sign(kDocument, {.trusted_comment = "timestamp:1"});
              return std::pair{kDocument, replace_line(sig, 2, "trusted comment: timestamp:2")};
            },
            "update source not trusted"},
        SignatureCase{"stray_space_in_signature_line",
                      [](ManifestServer& s) {
                        auto sig = s.key().sign(kDocument);
                        // A trailing space on the base64 line makes it undecodable, unlike the
                        // carriage returns of crlf_line_ends.
                        return std::pair{kDocument, replace_line(sig, 1, line_of(sig, 1) + " ")};
                      },
                      "update source not trusted: bad signature (Invalid encoding in minisign "
                      "data)"},
        SignatureCase{"three_lines",
                      [](ManifestServer& s) {
                        // Without the global signature line, the file no longer decodes.
                        return std::pair{kDocument, first_three_lines(s.key().sign(kDocument))};
                      },
                      "update source not trusted: bad signature (Invalid encoding in minisign "
                      "data)"},
        SignatureCase{"unknown_algorithm",
                      [](ManifestServer& s) {
                        // Only the algorithm bytes change and the key id and signature stay
                        // intact, so the failure is the unsupported algorithm rather than a
                        // mismatch.
                        return std::pair{kDocument, with_algorithm(s.key().sign(kDocument), "XD")};
                      },
                      "update source not trusted: bad signature (This signature algorithm is not "
                      "supported by this implementation)"},
        SignatureCase{"not_utf8",
                      [](ManifestServer& s) {
                        // A trailing 0xFF byte is not valid UTF-8, and the signature body is
                        // rejected with its own message before any decoding.
                        return std::pair{kDocument, s.key().sign(kDocument) + "\xff"};
                      },
                      "manifest signature body: not utf-8"},
        SignatureCase{"signed_document_that_is_not_a_manifest",
                      [](ManifestServer& s) { return signed_by(s, R"({"schema":1})"); },
                      "manifest parse failed: missing field `schema_version` at line 1 column "
                      "12"},
        SignatureCase{"signed_manifest_that_fails_validation",
                      [](ManifestServer& s) {
                        // As in the previous case, the signature verifies and the error comes
                        // later: this document parses but fails validation because a payload size
                        // of zero is refused.
                        auto m = valid_manifest();
                        m.client.platforms["linux-x86_64"].size = 0;
                        return signed_by(s, testing::manifest_json(m));
                      },
                      "client.linux-x86_64: size must be > 0"}),
    [](const auto& info) { return info.param.name; });

// Line feeds and spaces around the trusted key are stripped before it is decoded.
TEST_F(FetchManifest, TrustedKeyMustDecode) {
  server_.publish(kDocument);
  auto settings = server_.settings();
  settings.trusted_key = "\n  " + settings.trusted_key + " \n";
  EXPECT_TRUE(fetch_manifest("unused", settings));
  // The padded key starts with three white space characters. Its first 20 characters are therefore
  // those three plus 17 characters of the key, which no longer decode.
  settings.trusted_key = settings.trusted_key.substr(0, 20);
  auto m = fetch_manifest("unused", settings);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(),
            "update source not trusted: bad public key (Invalid encoding in minisign data)");
}

// A failing manifest status stops the fetch before the signature is requested, and a failing
// signature status is reported with the signature URL. A 204 with an empty body is not a status
// error: it is taken as an empty signature file, which fails to decode.
TEST_F(FetchManifest, StatusesOfTheTwoDocuments) {
  const struct {
    const char* name;
    Handler manifest;
    Handler signature;
    std::string message;  // "{m}" and "{s}" stand for the two URLs
    std::vector<std::string> requested;
  } cases[] = {
      {"manifest_404",
       testing::declared_body("nope", 404),
       nullptr,
       "manifest fetch failed: HTTP status client error (404 Not Found) for url ({m})",
       {"/manifest/manifest.json"}},
      {"manifest_503",
       testing::declared_body(kDocument, 503),
       nullptr,
       "manifest fetch failed: HTTP status server error (503 Service Unavailable) for url ({m})",
       {"/manifest/manifest.json"}},
      {"signature_410",
       testing::declared_body(kDocument),
       testing::declared_body("", 410),
       "manifest signature fetch failed: HTTP status client error (410 Gone) for url ({s})",
       {"/manifest/manifest.json", "/manifest/manifest.json.minisig"}},
      {"signature_204_empty",
       testing::declared_body(kDocument),
       testing::declared_body("", 204),
       "update source not trusted: bad signature (Invalid encoding in minisign data)",
       {"/manifest/manifest.json", "/manifest/manifest.json.minisig"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server per case keeps handlers and recorded requests from carrying over. Without a
    // signature handler, the signature path is never registered.
    ManifestServer server;
    server.http().get("/manifest/manifest.json", c.manifest);
    if (c.signature) server.http().get("/manifest/manifest.json.minisig", c.signature);
    auto m = fetch_manifest("unused", server.settings());
    ASSERT_FALSE(m);
    auto expected = c.message;
    // Only the first placeholder of each kind is replaced, which is all any message holds.
    if (auto at = expected.find("{m}"); at != std::string::npos)
      expected.replace(at, 3, server.manifest_url());
    if (auto at = expected.find("{s}"); at != std::string::npos)
      expected.replace(at, 3, server.manifest_url() + ".minisig");
    EXPECT_EQ(m.error(), expected);
    std::vector<std::string> requested;
    for (const auto& r : server.http().requests()) requested.push_back(r.target);
    // The recorded targets show how far each failing fetch got before stopping.
    EXPECT_EQ(requested, c.requested);
  }
}

// The manifest path is registered again with status 203 and the same kDocument body. The signature
// published above therefore still verifies, so a success status other than 200 is read like 200.
TEST_F(FetchManifest, OtherSuccessStatusesServeTheirBody) {
  server_.publish(kDocument);
  server_.http().get("/manifest/manifest.json", testing::declared_body(kDocument, 203));
  auto m = fetch();
  EXPECT_TRUE(m) << m.error();
}

TEST_F(FetchManifest, SizeCaps) {
  // The caps are 1,048,576 bytes for the manifest and 16,384 for the signature, as the messages
  // show. Each cap is checked both with a declared Content-Length and with a chunked body whose
  // length is known only once read.
  const std::string at_cap = padded_document(manifest_cap);
  const std::string past_cap = padded_document(manifest_cap + 1);
  // The signature may be as long as its cap: the untrusted comment line takes the padding.
  auto padded_signature = [&](std::size_t size) {
    auto sig = server_.key().sign(at_cap);
    auto comment = line_of(sig, 0);
    return replace_line(sig, 0, comment + std::string(size - sig.size(), 'x'));
  };
  const struct {
    const char* name;
    Handler manifest;
    Handler signature;
    std::string message;  // empty: the fetch succeeds
  } cases[] = {
      {"manifest_at_cap_declared", testing::declared_body(at_cap),
       testing::declared_body(server_.key().sign(at_cap)), ""},
      {"manifest_at_cap_undeclared", testing::chunked_body(at_cap),
       testing::chunked_body(server_.key().sign(at_cap)), ""},
      {"manifest_past_cap_declared", testing::declared_body(past_cap), nullptr,
       "manifest too large: 1048577 bytes (cap 1048576)"},
      {"manifest_past_cap_undeclared", testing::chunked_body(past_cap), nullptr,
       "manifest too large: 1048577 bytes (cap 1048576)"},
      {"signature_at_cap", testing::declared_body(at_cap),
       testing::declared_body(padded_signature(signature_cap)), ""},
      {"signature_at_cap_undeclared", testing::declared_body(at_cap),
       testing::chunked_body(padded_signature(signature_cap)), ""},
      {"signature_past_cap_declared", testing::declared_body(at_cap),
       testing::declared_body(padded_signature(signature_cap + 1)),
       "manifest signature too large: 16385 bytes (cap 16384)"},
      {"signature_past_cap_undeclared", testing::declared_body(at_cap),
       testing::chunked_body(padded_signature(signature_cap + 1)),
       "manifest signature too large: 16385 bytes (cap 16384)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.http().get("/manifest/manifest.json", c.manifest);
    // Cases without a signature handler still register one, answering 500, so a handler from an
    // earlier case is not served.
    server_.http().get("/manifest/manifest.json.minisig",
                       c.signature ? c.signature : testing::declared_body("", 500));
    auto m = fetch();
    if (c.message.empty()) {
      EXPECT_TRUE(m) << m.error();
    } else {
      ASSERT_FALSE(m);
      // The reported size is the full body length, here one past the cap, not the cap itself.
      EXPECT_EQ(m.error(), c.message);
    }
  }
}

TEST_F(FetchManifest, DeclaredLengthPastTheCapIsRefusedBeforeTheBody) {
  server_.http().get(
      "/manifest/manifest.json", [this](const httplib::Request&, httplib::Response& res) {
        // The body provider writes nothing and then fails. The only source for the 2,000,000 in
        // the expected error is therefore the declared Content-Length, so the fetch refuses on the
        // header.
        res.set_content_provider(2'000'000, "application/octet-stream",
                                 [this](std::size_t, std::size_t, httplib::DataSink&) {
                                   server_.http().hold(10s);
                                   return false;
                                 });
      });
  // Waiting for the body would end in a body error instead.
  auto m = fetch();
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "manifest too large: 2000000 bytes (cap 1048576)");
}

// An undeclared body past the cap is still read to its end: the message names its whole length,
// and a body that breaks off after the cap is a body failure like any other.
TEST_F(FetchManifest, UndeclaredBodyPastTheCapIsMeasuredWhole) {
  // 2,000,000 bytes in chunks of 64 KiB, then the end of the body or a broken connection.
  auto chunks = [](bool finish) -> Handler {
    // In 64 KiB chunks, 2,000,000 bytes take 31 writes, the last of 33,920 bytes (2,000,000 − 30 ×
    // 65,536). is_writable ends the loop early once the client has gone away.
    return [finish](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider(
          "application/octet-stream", [finish](std::size_t, httplib::DataSink& sink) {
            const std::string body(2'000'000, ' ');
            for (std::size_t at = 0; at < body.size() && sink.is_writable(); at += 64 * 1024)
              sink.write(body.data() + at, std::min<std::size_t>(64 * 1024, body.size() - at));
            // Without done() and with false returned, the chunked stream stops before its
            // terminating chunk, which the client sees as a broken body.
            if (finish) sink.done();
            return finish;
          });
    };
  };
  const struct {
    const char* name;
    bool finish;
    std::string message;
  } cases[] = {
      {"complete", true, "manifest too large: 2000000 bytes (cap 1048576)"},
      {"broken_after_the_cap", false, "manifest body: error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.http().get("/manifest/manifest.json", chunks(c.finish));
    auto m = fetch();
    ASSERT_FALSE(m);
    // Both bodies go past the cap, yet the complete one reports its whole 2,000,000 bytes and the
    // broken one a body error. So the size is judged only once the body has ended.
    EXPECT_EQ(m.error(), c.message);
  }
}

TEST_F(FetchManifest, BrokenBody) {
  server_.http().get(
      "/manifest/manifest.json", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000, "application/octet-stream",
                                 [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                   sink.write("{\"schema", 8);
                                   return false;  // the connection closes after 8 of 1000 bytes
                                 });
      });
  // The 8 bytes are far below the cap and never reach the parser: a body shorter than its declared
  // length fails as a body error.
  auto m = fetch();
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "manifest body: error decoding response body");
}

TEST_F(FetchManifest, UrlOverrideIsReadOnEveryCall) {
  server_.publish(kDocument);
  // The variable set to the empty text is taken as it is: nothing is requested.
  {
    // An empty value replaces the default instead of falling back to it, and the empty URL fails
    // while the request is built, so the server sees no request.
    testing::EnvVar empty("VORNHOLD_MANIFEST_URL", "");
    auto m = fetch_manifest(url(), server_.settings());
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), "manifest fetch failed: builder error");
    EXPECT_TRUE(targets().empty());
  }
  // Unset, or not UTF-8: the default URL is used.
  for (std::optional<std::string> value :
       {std::optional<std::string>(), std::optional<std::string>("http://127.0.0.1:1/\xff")}) {
    // Two successful fetches of two requests each give the four targets counted below.
    testing::EnvVar env("VORNHOLD_MANIFEST_URL", value);
    auto m = fetch_manifest(url(), server_.settings());
    EXPECT_TRUE(m) << m.error();
  }
  EXPECT_EQ(targets().size(), 4u);
  // Not trimmed: a URL with a blank in front does not parse.
  testing::EnvVar blank("VORNHOLD_MANIFEST_URL", " " + url());
  // The blank-prefixed value stays set until the test ends and fails the same way the empty one
  // did.
  auto m = fetch_manifest(url(), server_.settings());
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "manifest fetch failed: builder error");
}

TEST_F(FetchManifest, SignatureUrlIsTheWholeManifestUrlWithSuffix) {
  const std::string signature = server_.key().sign(kDocument);
  server_.http().get(
      "/manifest/manifest.json", [&](const httplib::Request& req, httplib::Response& res) {
        // The signature URL is the override with ".minisig" appended to the whole text, query
        // included. It lands on the same path with channel=beta.minisig, so one handler tells the
        // two requests apart by that parameter.
        bool wants_signature = req.get_param_value("channel") == "beta.minisig";
        res.set_content(wants_signature ? signature : kDocument, "application/octet-stream");
      });
  // The override alone decides the URL here; fetch() still passes its own URL argument.
  testing::EnvVar env("VORNHOLD_MANIFEST_URL", url("?channel=beta"));
  auto m = fetch();
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(targets(), (std::vector<std::string>{"/manifest/manifest.json?channel=beta",
                                                 "/manifest/manifest.json?channel=beta.minisig"}));
}

TEST_F(FetchManifest, RefusedConnection) {
  // Nothing answers on unused_port(), so the connection is refused, and the error names the
  // overriding URL.
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::unused_port()) + "/m";
  testing::EnvVar env("VORNHOLD_MANIFEST_URL", refused);
  auto m = fetch();
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "manifest fetch failed: error sending request for url (" + refused + ")");
}

}  // namespace
}  // namespace vornhold::manifest
