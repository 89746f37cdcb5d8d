// The ticket request against a loopback HTTPS ticket service made by the test, trusted through the
// test's own certificate authority.
#include "mint/mint_ticket.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::mint {
namespace {

using namespace std::chrono_literals;
using Handler = testing::HttpServer::Handler;

// The game key every test sends unless a case passes its own; expect_message checks that no error
// text ever contains it.
constexpr std::string_view kKey = "vh_live_Zq8sK3pW0xYt";

// The ticket hex the fake service returns: the 16-character pattern is appended until the string
// reaches ticket_hex_length, then cut to exactly that length, so it always has the length the mint
// code expects; with a length of 40, three appends give 48 characters and resize keeps the first
// 40.
const std::string kHex = [] {
  std::string hex;
  while (hex.size() < ticket_hex_length) hex += "fedcba9876543210";
  hex.resize(ticket_hex_length);
  return hex;
}();

// JSON of a successful reply built around kHex; only the host varies, so a test can send an empty
// or malformed host while every other field stays valid, and the default host parses to exactly
// kTicket.
std::string reply(const std::string& host = "play.ostreval.example") {
  return R"({"ticket_hex":")" + kHex + R"(","host":")" + host +
         R"(","port":7777,"expires_at":"2026-12-16T12:00:00Z"})";
}

// The ticket that reply() with its default host must parse to; tests compare whole tickets against
// it.
const MintedTicket kTicket{kHex, "play.ostreval.example", 7777, "2026-12-16T12:00:00Z"};

// The handler answers every request with this status and a JSON body; both are captured by value,
// so the handler does not depend on the caller's arguments after it returns.
Handler answer(int status, std::string body) {
  return [status, body](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, "application/json");
  };
}

// One certificate authority for the whole test program, built on first use; the servers'
// certificates and the client's root certificates both come from it, so the loopback servers
// verify only through these settings.
const testing::TestCa& test_ca() {
  static const testing::TestCa ca;
  return ca;
}

// Members are initialized in declaration order, so server_ exists before url_ reads
// server_.url("/") in the constructor; declaring url_ first would read a server that has not been
// built.
class MintTicketTest : public ::testing::Test {
 protected:
  // The trailing slash of the variable is dropped before "/mint/ticket" is added.
  MintTicketTest() : url_("VORNHOLD_MINT_URL", server_.url("/")) {}

  // Starts from the built-in settings and changes only the total time-out and the roots, so every
  // other client setting the tests see is the shipped one.
  MintSettings settings(std::chrono::milliseconds total = 20s) const {
    MintSettings settings = MintSettings::built_in();
    settings.client.total_timeout = total;
    settings.client.root_certificates = test_ca().certificate_pem();
    return settings;
  }
  // The display name is always "Ace", which is what every check of the request body expects.
  Result<MintedTicket> mint(std::chrono::milliseconds total = 20s, std::string_view key = kKey) {
    return mint_ticket(key, "Ace", settings(total));
  }
  // The expected send-error messages name the full URL, so tests build them from this.
  std::string ticket_url() const { return server_.url("/mint/ticket"); }
  // Every message of the mint, whatever the reply: the key is never part of it.
  static void expect_message(const Result<MintedTicket>& result, const std::string& message) {
    ASSERT_FALSE(result) << message;
    EXPECT_EQ(result.error(), message);
    // Holds for every reply, including replies that echo the key back in a field the parser
    // quotes.
    EXPECT_EQ(result.error().find(kKey), std::string::npos) << result.error();
  }

  // Its certificate is issued by test_ca, which is the only root the client is given in
  // settings().
  testing::HttpServer server_{test_ca().issue_server_certificate()};

 private:
  // Sets VORNHOLD_MINT_URL to the server's base URL; it must stay declared after server_ because
  // its initializer reads server_.
  testing::EnvVar url_;
};

TEST_F(MintTicketTest, PostsTheNameWithTheKeyInItsHeaderOnce) {
  server_.post("/mint/ticket", answer(200, reply()));
  auto ticket = mint();
  ASSERT_TRUE(ticket) << ticket.error();
  EXPECT_EQ(*ticket, kTicket);

  // Exactly one recorded request shows that the mint neither retried nor sent a second request.
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/mint/ticket");
  EXPECT_EQ(seen[0].header("x-api-key"), kKey);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("User-Agent"), "vornhold-launcher/0.1.9");
  EXPECT_EQ(seen[0].header("Accept"), "*/*");
  EXPECT_EQ(seen[0].body, R"({"display_name":"Ace"})");
}

// Every status and body must give its exact message after a single request; a retry would raise
// the request count above the number of cases run so far.
TEST_F(MintTicketTest, EachReplyGetsItsMessageWithoutARetry) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  } cases[] = {
      {200, reply(""), "ticket response missing host"},
      {200, "{}", "ticket response parse failed: missing field `ticket_hex` at line 1 column 2"},
      {201, reply(), "ticket request failed (HTTP 201)"},
      {401, "", "game key rejected — check the key and try again"},
      {400, R"({"error":"invalid_display_name"})",
       "server rejected the display name (3-20 letters/numbers, single spaces)"},
      {400, R"({"error":"invalid_key"})", "ticket request failed (HTTP 400)"},
      {429, "", "too many ticket requests — wait a few seconds and press PLAY again"},
      {503, "", "ticket service unavailable — try again shortly"},
      {500, "", "ticket request failed (HTTP 500)"},
      {404, "", "ticket request failed (HTTP 404)"},
  };
  // After the third case, for example, the server must have seen exactly three requests.
  std::size_t requests = 0;
  for (const auto& c : cases) {
    server_.post("/mint/ticket", answer(c.status, c.body));
    expect_message(mint(), c.message);
    EXPECT_EQ(server_.requests().size(), ++requests) << c.status;
  }
}

// Invalid UTF-8 in the body does not stop parsing: the bytes are replaced and the JSON is read as
// text.
TEST_F(MintTicketTest, BodyIsTakenAsTextWithInvalidBytesReplaced) {
  // The invalid byte sits in a field the mint ignores, so the error field still selects the
  // display-name message.
  server_.post("/mint/ticket", answer(400, "{\"error\":\"invalid_display_name\",\"x\":\"\xff\"}"));
  expect_message(mint(), "server rejected the display name (3-20 letters/numbers, single spaces)");

  // Here the invalid byte ends the expires_at value, so the ticket is accepted and the field holds
  // the replacement character's UTF-8 bytes in its place.
  server_.post("/mint/ticket", answer(200, R"({"ticket_hex":")" + kHex +
                                               R"(","host":"h","port":7777,"expires_at":"2026)"
                                               "\xc0\"}"));
  auto ticket = mint();
  ASSERT_TRUE(ticket) << ticket.error();
  EXPECT_EQ(ticket->expires_at, "2026\xef\xbf\xbd");
}

// Whatever the host holds goes to the game's command line, which every local user can read.
TEST_F(MintTicketTest, OnlyAPlainHostIsTaken) {
  // Without underscores this key would pass a plain host-name check, so its row shows that a host
  // equal to the sent key is refused for being the key.
  constexpr std::string_view shaped_key = "vhlive0Zq8sK3pW0xYt";  // could pass for a host name
  struct Case {
    const char* label;
    std::string host;  // JSON string content
    std::string_view key = kKey;
  } cases[] = {
      {"a NUL", "a\\u0000b"},
      {"white space", "play ostreval.example"},
      {"a leading hyphen", "-oProxyCommand=x"},
      {"the key echoed back", std::string(shaped_key), shaped_key},
      {"15,000 bytes", std::string(15'000, 'a')},
      {"invalid UTF-8, replaced", "host\xc0"},
  };
  // Each row fails with the same message, so no row can be told apart from another by what the
  // user sees.
  for (const auto& c : cases) {
    server_.post("/mint/ticket", answer(200, reply(c.host)));
    // The key is passed per row, so the echoed-key row is compared against the key that was
    // actually sent.
    auto result = mint(20s, c.key);
    ASSERT_FALSE(result) << c.label;
    EXPECT_EQ(result.error(), "ticket response has an invalid host") << c.label;
  }
  // An IPv6 literal, colons included, is still accepted as a plain host.
  server_.post("/mint/ticket", answer(200, reply("2001:db8::7")));
  auto address = mint();
  ASSERT_TRUE(address) << address.error();
  EXPECT_EQ(address->host, "2001:db8::7");
}

TEST_F(MintTicketTest, ReplyLimitHoldsForDeclaredAndReadLengths) {
  // Trailing spaces are JSON white space, so a reply padded to exactly ticket_response_cap bytes
  // still parses; one more byte gives 16385, which puts the cap at 16384.
  const std::string padded = reply() + std::string(ticket_response_cap - reply().size(), ' ');
  server_.post("/mint/ticket", testing::chunked_body(padded));
  auto ticket = mint();
  ASSERT_TRUE(ticket) << ticket.error();
  EXPECT_EQ(*ticket, kTicket);

  // A chunked body declares no length, so this limit is the count of bytes actually read, one past
  // the cap.
  server_.post("/mint/ticket", testing::chunked_body(padded + " "));
  expect_message(mint(), "ticket response too large (16385 bytes)");
  // A 401 of the same size gets the size message rather than the key-rejected one: the size is
  // checked before the status picks a message.
  server_.post("/mint/ticket", answer(401, padded + " "));
  expect_message(mint(), "ticket response too large (16385 bytes)");
}

TEST_F(MintTicketTest, DeclaredLengthPastTheLimitIsNotRead) {
  // A body that never comes: reading it would end in the time-out instead.
  server_.post("/mint/ticket", [this](const httplib::Request&, httplib::Response& res) {
    // The declared Content-Length is 10,000,000 but only one byte is ever sent, so the mint has to
    // refuse on the header alone.
    res.set_content_provider(10'000'000, "application/json",
                             [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                               sink.write("{", 1);
                               // Keeps the connection open without sending more, so any read of
                               // the body would wait until the 10-second total time-out.
                               server_.hold(60s);
                               return false;
                             });
  });
  // The message reports the declared length, not the one byte that arrived.
  expect_message(mint(10s), "ticket response too large (10000000 bytes)");
}

TEST_F(MintTicketTest, EndlessBodyIsCutOffPastTheLimit) {
  server_.post("/mint/ticket", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [block = std::string(64 * 1024, ' ')](
                                                             std::size_t, httplib::DataSink& sink) {
      // Returning the result of the write stops the provider once the client has closed the
      // connection.
      return sink.write(block.data(), block.size());
    });
  });
  auto result = mint(10s);
  ASSERT_FALSE(result);
  // Reading stopped soon after the limit: the count is what had arrived by then.
  const std::string prefix = "ticket response too large (";
  ASSERT_EQ(result.error().substr(0, prefix.size()), prefix) << result.error();
  // stoull reads the digits after the prefix and stops at the closing parenthesis.
  const auto received = std::stoull(result.error().substr(prefix.size()));
  EXPECT_GT(received, ticket_response_cap);
  // The count must lie above the cap and below 8 MiB (8,388,608 bytes), so reading stopped within
  // a bounded amount instead of running on until the time-out.
  EXPECT_LT(received, 8u * 1024 * 1024);
}

TEST_F(MintTicketTest, StallsEndInTheTotalTimeOut) {
  server_.post("/mint/ticket", [this](const httplib::Request&, httplib::Response& res) {
    // Stalls before any header is sent, so the failure comes while sending, with the URL in the
    // message.
    server_.hold(60s);
    res.set_content(reply(), "application/json");
  });
  // The 2-second total ends the request long before the server's 60-second hold.
  expect_message(mint(2s),
                 "ticket request failed: error sending request for url (" + ticket_url() + ")");

  server_.post("/mint/ticket", [this](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json",
                                     [this](std::size_t, httplib::DataSink& sink) {
                                       // The first 14 bytes of a reply are sent, so the headers
                                       // arrive and the stall falls in the body, which gives the
                                       // read-failed message instead.
                                       sink.write("{\"ticket_hex\":", 14);
                                       server_.hold(60s);
                                       return false;
                                     });
  });
  expect_message(mint(5s), "ticket response read failed: error decoding response body");
}

TEST_F(MintTicketTest, KeyNeverReachesAnotherOrigin) {
  // A second HTTPS server on another port, so it is another origin; its certificate comes from the
  // same authority, so it is trusted.
  testing::HttpServer elsewhere(test_ca().issue_server_certificate());
  elsewhere.post("/mint/ticket", answer(200, reply()));
  // Both 307 and 308 keep the method and the body, so the redirected request is still the POST
  // with the display name.
  for (int status : {307, 308}) {
    server_.post("/mint/ticket", [status, target = elsewhere.url("/mint/ticket")](
                                     const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", target);
    });
    auto ticket = mint();
    ASSERT_TRUE(ticket) << ticket.error();
    EXPECT_EQ(*ticket, kTicket);
  }
  auto seen = elsewhere.requests();
  // One request per redirect status, two in all, and the key header is absent from both.
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& request : seen) {
    EXPECT_FALSE(request.has_header("x-api-key"));
    EXPECT_EQ(request.body, R"({"display_name":"Ace"})");
  }
  // The first server received the key in every request it saw.
  for (const auto& request : server_.requests()) EXPECT_EQ(request.header("x-api-key"), kKey);
}

TEST_F(MintTicketTest, NothingIsSentThatCannotGoSafely) {
  // A server without a certificate, reached over plain HTTP.
  testing::HttpServer plain;
  struct Case {
    const char* name;
    std::optional<std::string> base;  // none: the test server
    std::string key;
    std::string message;
  } cases[] = {
      {"key with a line break", std::nullopt, std::string(kKey) + "\r\nX-Injected: 1",
       "ticket request failed: builder error"},
      {"key with a NUL", std::nullopt, std::string(kKey) + std::string(1, '\0'),
       "ticket request failed: builder error"},
      {"plain HTTP", plain.url(""), std::string(kKey),
       "ticket request failed: builder error for url (" + plain.url("/mint/ticket") + ")"},
      {"not a URL", "not a url", std::string(kKey), "ticket request failed: builder error"},
  };
  server_.post("/mint/ticket", answer(200, reply()));
  for (const auto& c : cases) {
    // Declared inside the loop, so a row's URL override goes out of scope before the next row
    // runs.
    std::optional<testing::EnvVar> base;
    if (c.base) base.emplace("VORNHOLD_MINT_URL", *c.base);
    expect_message(mint(20s, c.key), c.message);
  }
  // Neither server received anything: every row failed while its request was being built.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(MintTicketTest, UntrustedOrAbsentServiceIsASendingError) {
  server_.post("/mint/ticket", answer(200, reply()));
  MintSettings built_in_roots = settings();
  // With no roots given, the test authority is not among the roots in use, so the TLS handshake
  // fails before the handler runs.
  built_in_roots.client.root_certificates.reset();
  expect_message(mint_ticket(kKey, "Ace", built_in_roots),
                 "ticket request failed: error sending request for url (" + ticket_url() + ")");
  EXPECT_TRUE(server_.requests().empty());

  // Nothing listens on an unused port, so the connection itself fails; the message shows the base
  // joined with "/mint/ticket".
  const std::string nowhere = "https://127.0.0.1:" + std::to_string(testing::unused_port());
  testing::EnvVar base("VORNHOLD_MINT_URL", nowhere);
  expect_message(
      mint(), "ticket request failed: error sending request for url (" + nowhere + "/mint/ticket)");
}

// One pass from left to right over the message: each whole occurrence of the key becomes the
// placeholder once, and the placeholder itself is never searched again.
TEST_F(MintTicketTest, HidingTheKeyRewritesNothingElse) {
  // A reply without expires_at; the reader reports the missing field at the column just past the
  // closing brace, which equals the body's length.
  const std::string no_expiry =
      R"({"ticket_hex":")" + kHex + R"(","host":"play.ostreval.example","port":7777})";
  const std::string missing =
      "ticket response parse failed: missing field `expires_at` at line 1 "
      "column " +
      std::to_string(no_expiry.size());
  struct Case {
    const char* label;
    std::string key;
    std::string port;  // JSON text where the port belongs
    std::string message;
  } cases[] = {
      // Only an earlier launcher's file can hold so short a key: it is no secret worth a hole in
      // every message.
      {"a key of one letter", "e", "7777", missing},
      {"a key of seven bytes", "ticketr", "7777", missing},
      {"the key inside its own placeholder", "game key", "\"game key\"",
       "ticket response parse failed: invalid type: string \"<game key>\", expected u16 at line 1 "
       "column "},
      {"overlapping occurrences", "aaaaaaaa", "\"aaaaaaaaa\"",
       "ticket response parse failed: invalid type: string \"<game key>a\", expected u16 at line "
       "1 column "},
      {"twice", "vh_live_twice01", "\"vh_live_twice01 vh_live_twice01\"",
       "ticket response parse failed: invalid type: string \"<game key> <game key>\", expected u16 "
       "at line 1 column "},
  };
  // Rows that put a JSON string where the port belongs make the reader's message quote that
  // string, so the key shows up in it unless it is hidden.
  for (const auto& c : cases) {
    const std::string body = c.port == "7777"
                                 ? no_expiry
                                 : R"({"ticket_hex":")" + kHex + R"(","host":"h","port":)" +
                                       c.port + R"(,"expires_at":""})";
    server_.post("/mint/ticket", answer(200, body));
    auto result = mint(20s, c.key);
    ASSERT_FALSE(result) << c.label;
    std::string expected = c.message;
    // The comma before "expires_at" follows the closing quote of the port string, so its 0-based
    // index equals the 1-based column the reader reports; a comma at index 120 gives "column 120".
    if (expected.ends_with("column ")) expected += std::to_string(body.find(",\"expires_at\""));
    EXPECT_EQ(result.error(), expected) << c.label;
  }
}

// A key echoed as the port value must be hidden in the message as the reader writes it, including
// the escaped form of a key with a quote and a backslash.
TEST_F(MintTicketTest, EchoedKeyIsHiddenInTheParseMessage) {
  struct Case {
    std::string key;
    std::string as_json;  // the key as a JSON string literal in the reply
  } cases[] = {
      {std::string(kKey), "\"" + std::string(kKey) + "\""},
      // The reader shows strings quoted, with these two characters escaped.
      {R"(vh_live_"quoted\key)", R"("vh_live_\"quoted\\key")"},
  };
  for (const auto& c : cases) {
    const std::string echoed = R"({"ticket_hex":")" + kHex + R"(","host":"h","port":)" + c.as_json +
                               R"(,"expires_at":""})";
    server_.post("/mint/ticket", answer(200, echoed));
    // The key goes out in the header, and the fake service echoes it in its reply.
    auto result = mint(20s, c.key);
    ASSERT_FALSE(result) << c.key;
    EXPECT_EQ(result.error(),
              "ticket response parse failed: invalid type: string \"<game key>\", expected u16 at "
              "line 1 column " +
                  std::to_string(echoed.find(",\"expires_at\"")));
  }
}

}  // namespace
}  // namespace vornhold::mint
