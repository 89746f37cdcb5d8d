/*
 * Tests parse_minted_ticket and ticket_error_message. parse_minted_ticket reads a mint reply,
 * given as a JSON object or a four-element array, into a MintedTicket. It then checks ticket_hex
 * length, ticket_hex characters, host and port, in that order. ticket_error_message turns a
 * refused request's HTTP status and body into a message for the player. reply builds object-form
 * bodies, and at_end_of computes the position suffix that JSON parse errors carry.
 */
#include "mint/minted_ticket.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vornhold::mint {
namespace {

// Repeating the sixteen lowercase digits and cutting to ticket_hex_length (362, per the messages
// below) gives a ticket that is valid by construction.
const std::string kHex = [] {
  std::string hex;
  while (hex.size() < ticket_hex_length) hex += "0123456789abcdef";
  hex.resize(ticket_hex_length);
  return hex;
}();

// A reply body in object form; `port` is written as given, so it can be any JSON text.
std::string reply(const std::string& hex = kHex, const std::string& host = "play.ostreval.example",
                  const std::string& port = "7777", const std::string& rest = "") {
  // Members are written in a fixed order. rest is pasted before the closing brace so a case can
  // append an extra or duplicate member.
  return R"({"ticket_hex":")" + hex + R"(","host":")" + host + R"(","port":)" + port +
         R"(,"expires_at":"2026-12-16T12:00:00Z")" + rest + "}";
}

// "... at line 1 column N", N being the column of the last byte of the last `upto` in `body`.
std::string at_end_of(const std::string& body, const std::string& upto) {
  // rfind takes the last occurrence, and adding its size gives the one-based column of its last
  // byte. For body "ab}" and upto "}", this is 2 + 1 = 3.
  return " at line 1 column " + std::to_string(body.rfind(upto) + upto.size());
}

TEST(ParseMintedTicket, ChecksTheRecordThenTheTicketHostAndPort) {
  const MintedTicket good{kHex, "play.ostreval.example", 7777, "2026-12-16T12:00:00Z"};
  const std::string no_expiry = R"({"ticket_hex":")" + kHex + R"(","host":"h","port":1})";
  const std::string big_port = reply(kHex, "h", "70000");
  const std::string text_port = reply(kHex, "h", "\"7777\"");
  // A parse failure reports only the JSON error. Length is counted in bytes, so 360 digits plus a
  // two-byte letter pass the length check and fail the lowercase check. An empty host is reported
  // as missing, and port 0 is treated as no port.
  struct Case {
    std::string name;
    std::string body;
    // When set, success with exactly this ticket is expected; otherwise message is the full error
    // text.
    std::optional<MintedTicket> ticket;
    std::string message;  // when there is no ticket
  } cases[] = {
      {"object", reply(), good, ""},
      {"white space around, other members, any order",
       " \n{\"extra\":[1,{\"x\":null}],\"expires_at\":\"2026-12-16T12:00:00Z\",\"port\":7777,"
       "\"host\":\"play.ostreval.example\",\"ticket_hex\":\"" +
           kHex + "\"}\r\n",
       good, ""},
      {"array form", R"([")" + kHex + R"(","play.ostreval.example",7777,"2026-12-16T12:00:00Z"])",
       good, ""},
      {"host and port at their limits", reply(kHex, "h", "65535"),
       MintedTicket{kHex, "h", 65535, "2026-12-16T12:00:00Z"}, ""},
      {"nothing is trimmed", reply(kHex, " h ", "65535"), std::nullopt,
       "ticket response has an invalid host"},
      {"expires_at missing", no_expiry, std::nullopt,
       "ticket response parse failed: missing field `expires_at`" + at_end_of(no_expiry, "}")},
      {"port above 65535", big_port, std::nullopt,
       "ticket response parse failed: invalid value: integer `70000`, expected u16" +
           at_end_of(big_port, "70000")},
      {"port as text", text_port, std::nullopt,
       "ticket response parse failed: invalid type: string \"7777\", expected u16" +
           at_end_of(text_port, "\"7777\"")},
      {"member twice", reply(kHex, "h", "1", R"(,"host":"x")"), std::nullopt,
       "ticket response parse failed: duplicate field `host`" +
           at_end_of(reply(kHex, "h", "1", R"(,"host":"x")"), R"(,"host")")},
      {"something after the value", reply() + " {}", std::nullopt,
       "ticket response parse failed: trailing characters" + at_end_of(reply() + " {}", " {")},
      {"empty body", "", std::nullopt,
       "ticket response parse failed: EOF while parsing a value at line 1 column 0"},
      {"361 characters", reply(kHex.substr(1)), std::nullopt,
       "ticket_hex must be 362 hex chars, got 361"},
      {"length before host and port", reply(kHex + "0", "", "0"), std::nullopt,
       "ticket_hex must be 362 hex chars, got 363"},
      {"one capital letter", reply(std::string(kHex).replace(100, 1, "A")), std::nullopt,
       "ticket_hex must be lowercase hex"},
      {"a letter past f", reply(std::string(kHex).replace(361, 1, "g")), std::nullopt,
       "ticket_hex must be lowercase hex"},
      {"362 bytes with a two-byte letter", reply(kHex.substr(2) + "\xc3\xa9"), std::nullopt,
       "ticket_hex must be lowercase hex"},
      {"digits before host", reply(std::string(kHex).replace(0, 1, "F"), "", "0"), std::nullopt,
       "ticket_hex must be lowercase hex"},
      {"host before port", reply(kHex, "", "0"), std::nullopt, "ticket response missing host"},
      {"a usable host before port", reply(kHex, "-h", "0"), std::nullopt,
       "ticket response has an invalid host"},
      {"port 0", reply(kHex, "h", "0"), std::nullopt, "ticket response missing port"},
  };
  for (const auto& c : cases) {
    // No key is passed, so the echoed-key check on the host does not take part.
    auto ticket = parse_minted_ticket(c.body);
    if (c.ticket) {
      ASSERT_TRUE(ticket) << c.name << ": " << ticket.error();
      EXPECT_EQ(*ticket, *c.ticket) << c.name;
    } else {
      ASSERT_FALSE(ticket) << c.name;
      EXPECT_EQ(ticket.error(), c.message) << c.name;
    }
  }
}

// The host becomes one argument of the game's command line.
TEST(ParseMintedTicket, HostIsAHostNameOrAnAddress) {
  constexpr std::string_view key = "vhlive0Zq8sK3pW0";  // a key that is itself host-shaped
  // Accepted hosts are dotted names of letters, digits and hyphens, with an optional trailing dot
  // and at most 253 bytes, or bare IPv4 or IPv6 addresses. A leading hyphen, underscore, blank,
  // control or non-ASCII character, brackets, zone, port or slash is refused. So is any host
  // containing the request key, which is matched after trimming its blanks.
  struct Case {
    std::string host;  // as JSON string content
    bool usable;
    // Empty means no key is looked for in the host.
    std::string_view key = {};
  } cases[] = {
      {"play.ostreval.example", true},
      {"Play-1.OSTREVAL.example.", true},
      {"10.0.0.7", true},
      {"localhost", true},
      {std::string(253, 'a'), true},
      {"::1", true},
      {"2001:db8::7", true},
      {"::ffff:192.0.2.1", true},
      {"FE80::1", true},
      {std::string(254, 'a'), false},
      {std::string(15'000, 'a'), false},
      {"a\\u0000b", false},
      {"::1\\u0000", false},
      {"play ostreval.example", false},
      {"play.ostreval.example\\n", false},
      {"\\th", false},
      {"-oProxyCommand=x", false},
      {"-", false},
      {"a_b.example", false},
      {"h\\u00e9.example", false},
      {"[::1]", false},
      {"fe80::1%eth0", false},
      {"h:7777", false},
      {"2001:db8:::7", false},
      {"h/x", false},
      // The key the request was made with, echoed back alone or inside a name.
      {std::string(key), false, key},
      {"x." + std::string(key) + ".example", false, key},
      {"play.ostreval.example", true, key},
      {std::string(key), false, "  vhlive0Zq8sK3pW0\t"},
      // A key too short to tell apart from ordinary text is not looked for.
      {"short7k.example", true, "short7k"},
  };
  for (const auto& c : cases) {
    auto ticket = parse_minted_ticket(reply(kHex, c.host), c.key);
    // Cut to 40 characters so the 15000-character case keeps failure output short.
    const std::string shown = c.host.substr(0, 40);
    if (c.usable) {
      EXPECT_TRUE(ticket) << shown << ": " << ticket.error();
    } else {
      ASSERT_FALSE(ticket) << shown;
      EXPECT_EQ(ticket.error(), "ticket response has an invalid host") << shown;
    }
  }
}

// A 401 always means the key was refused, whatever the body. A 400 names the display name only
// when the body is a JSON object whose error member is exactly that string; blanks around the
// object and other members are allowed. A padded value, an array, trailing text or an empty body
// get the generic message. 429 and 503 have fixed texts, and every other status, 2xx and 3xx
// included, is generic.
TEST(TicketErrorMessage, NamesEachRefusal) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  } cases[] = {
      {401, "", "game key rejected — check the key and try again"},
      {401, R"({"error":"invalid_display_name"})",
       "game key rejected — check the key and try again"},
      {400, R"({"error":"invalid_display_name"})",
       "server rejected the display name (3-20 letters/numbers, single spaces)"},
      {400, R"( {"detail":1,"error":"invalid_display_name"} )",
       "server rejected the display name (3-20 letters/numbers, single spaces)"},
      {400, R"({"error":"invalid_display_name "})", "ticket request failed (HTTP 400)"},
      {400, R"({"error":["invalid_display_name"]})", "ticket request failed (HTTP 400)"},
      {400, R"(["invalid_display_name"])", "ticket request failed (HTTP 400)"},
      {400, R"({"error":"invalid_display_name"} x)", "ticket request failed (HTTP 400)"},
      {400, "", "ticket request failed (HTTP 400)"},
      {429, "slow down", "too many ticket requests — wait a few seconds and press PLAY again"},
      {503, "", "ticket service unavailable — try again shortly"},
      {500, R"({"error":"invalid_display_name"})", "ticket request failed (HTTP 500)"},
      {201, reply(), "ticket request failed (HTTP 201)"},
      {302, "", "ticket request failed (HTTP 302)"},
      {404, "", "ticket request failed (HTTP 404)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ticket_error_message(c.status, c.body), c.message) << c.status << " " << c.body;
}

}  // namespace
}  // namespace vornhold::mint
