// What the client puts on the wire, and what it refuses to send.
#include <gtest/gtest.h>

#include "http_fixture.hpp"

namespace vornhold::support::http {
namespace {

// Registers /file and /mint on the fixture's server before each test body runs, so every test can
// call them and read the server's request log afterwards.
class Requests : public HttpFixture {
 protected:
  Requests() {
    server().get("/file", [](auto&, auto& res) { res.set_content("payload", "text/plain"); });
    server().post("/mint", [](auto&, auto& res) { res.set_content("{}", "application/json"); });
  }
  // Expects exactly one logged request and returns it; on an empty log it returns a default
  // SeenRequest, so the caller's checks fail instead of reading a missing element.
  testing::SeenRequest only_request() {
    const auto seen = server().requests();
    EXPECT_EQ(seen.size(), 1u);
    return seen.empty() ? testing::SeenRequest{} : seen.back();
  }
};

// The offsets cover no range, a small start and one past 4 GiB, where 5'000'000'000 must reach the
// header whole rather than cut to 32 bits.
TEST_P(Requests, GetCarriesTheUserAgentAndTheRangeAsked) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> range_from;
    std::string range_header;  // "" when none may be sent
  } cases[] = {
      {"whole file", std::nullopt, ""},
      {"resumed at 100", 100, "bytes=100-"},
      {"past 4 GiB", 5'000'000'000ull, "bytes=5000000000-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own plain HTTP server, whatever the scheme parameter, so requests().at(0)
    // is that case's request; the client therefore needs no root certificates.
    testing::HttpServer fresh;
    fresh.get("/file", [](auto&, auto& res) { res.set_content("payload", "text/plain"); });
    ClientOptions plain;
    plain.total_timeout = std::chrono::seconds(10);
    ASSERT_TRUE(Client::build(plain).value().get(fresh.url("/file"), c.range_from));
    const auto seen = fresh.requests().at(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.header("User-Agent"), "vornhold-launcher/0.1.9");
    EXPECT_EQ(seen.header("Accept"), "*/*");
    // An absent header reads as empty text, so the whole-file case passes both checks only if no
    // Range was sent at all.
    EXPECT_EQ(seen.has_header("Range"), !c.range_header.empty());
    EXPECT_EQ(seen.header("Range"), c.range_header);
    EXPECT_FALSE(seen.has_header("Accept-Encoding"));  // bodies arrive exactly as stored
  }
}

TEST_P(Requests, PostCarriesTheJsonBodyAndTheCallersHeaders) {
  const std::string body = R"({"display_name":"Ace"})";
  // A tab inside a value is passed through unchanged, unlike the DEL, NUL and line-end values that
  // a later test expects to be refused.
  auto response =
      client().post_json(server().url("/mint"), body, {{"x-api-key", "vh_live_key\twith tab"}});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 200);
  const auto seen = only_request();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, body);
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.header("x-api-key"), "vh_live_key\twith tab");
  EXPECT_EQ(seen.header("User-Agent"), "vornhold-launcher/0.1.9");
  // No Expect header: the body goes out with the request head without waiting for the server's
  // go-ahead.
  EXPECT_FALSE(seen.has_header("Expect"));
}

TEST_P(Requests, TheUserAgentIsAnOption) {
  auto chosen = options();
  chosen.user_agent = "probe/2";
  ASSERT_TRUE(Client::build(chosen).value().get(server().url("/file")));
  EXPECT_EQ(only_request().header("User-Agent"), "probe/2");
}

// Every case must fail inside the client before any connection is made. Only the ftp URL, which
// parses, gets the URL appended to its error; the others fail with bare "builder error".
TEST_P(Requests, RefusesUnusableUrlsAndHeadersWithoutSending) {
  const std::string ftp = "ftp://127.0.0.1:" + std::to_string(server().port()) + "/file";
  struct Case {
    const char* name;
    std::string url;
    std::vector<Header> headers;
    std::string error;
  } cases[] = {
      {"empty URL", "", {}, "builder error"},
      {"not a URL", "manifest.json", {}, "builder error"},
      {"no host", "http://", {}, "builder error"},
      {"file URL", "file:///etc/passwd", {}, "builder error"},
      {"NUL inside", server().url("/file") + std::string(1, '\0') + "x", {}, "builder error"},
      {"another scheme", ftp, {}, "builder error for url (" + ftp + ")"},
      // The parser decodes the escape into the host, and the text it writes does not read back.
      {"escaped DEL in the host", "http://a%7Fb.example/file", {}, "builder error"},
      {"line end in a value",
       server().url("/mint"),
       {{"x-api-key", "key\r\nX-Injected: 1"}},
       "builder error"},
      {"DEL in a value", server().url("/mint"), {{"x-api-key", "key\x7f"}}, "builder error"},
      {"NUL in a value",
       server().url("/mint"),
       {{"x-api-key", std::string("k\0y", 3)}},
       "builder error"},
      {"space in a name", server().url("/mint"), {{"x api key", "key"}}, "builder error"},
      {"empty name", server().url("/mint"), {{"", "key"}}, "builder error"},
  };
  const Client http = client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases with headers go through post_json to /mint and the rest through get, so header checks
    // are exercised on the POST path.
    auto response = c.headers.empty() ? http.get(c.url) : http.post_json(c.url, "{}", c.headers);
    EXPECT_EQ(response, std::unexpected(c.error));
  }
  // An empty log shows that none of the refused requests reached the server.
  EXPECT_TRUE(server().requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Schemes, Requests, ::testing::Values(Scheme::http, Scheme::https),
                         scheme_name);

}  // namespace
}  // namespace vornhold::support::http
