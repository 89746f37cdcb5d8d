// Response heads, bodies and failures, over HTTP and HTTPS alike.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "http_fixture.hpp"
#include "support/http/status.hpp"

namespace vornhold::support::http {
namespace {

using namespace std::chrono_literals;
using httplib::DataSink;
using Handler = testing::HttpServer::Handler;

// A body of `size` bytes that shows where every byte came from.
std::string pattern(std::size_t size) {
  // Byte i is 'a' + (i * 7 + i / 26) % 26: i = 0 gives 'a', i = 1 gives 'h', i = 26 gives (182 +
  // 1) % 26 = 1, so 'b'. The i / 26 term shifts the sequence every 26 bytes, so a dropped,
  // repeated or reordered stretch shows up as a mismatch.
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return out;
}

class Responses : public HttpFixture {};

// The /held provider declares 2'000'000 bytes but never writes any, so its case checks that get
// returns once the head has arrived, with the declared length, without waiting for the body.
TEST_P(Responses, HeadGivesStatusDeclaredLengthAndErrorText) {
  server().get("/held", [this](const httplib::Request&, httplib::Response& res) {
    // The head goes out at once; the body would only follow after the test has ended.
    res.set_content_provider(2'000'000, "application/octet-stream",
                             [this](std::size_t, std::size_t, DataSink&) {
                               server().hold(10s);
                               return false;
                             });
  });
  struct Case {
    const char* path;
    Handler handler;
    int status;
    // The declared Content-Length; none for a chunked body, which declares no length.
    std::optional<std::uint64_t> length;
    std::optional<std::string> error;  // the client text with " for url (...)" appended
  } cases[] = {
      {"/ok", testing::declared_body("hello"), 200, 5, std::nullopt},
      {"/no-content", [](auto&, auto& res) { res.status = 204; }, 204, 0, std::nullopt},
      {"/chunked", testing::chunked_body("abc"), 200, std::nullopt, std::nullopt},
      {"/not-modified", testing::declared_body("", 304), 304, 0, std::nullopt},
      {"/moved-nowhere", testing::declared_body("", 302), 302, 0, std::nullopt},
      {"/missing", testing::declared_body("gone", 404), 404, 4,
       "HTTP status client error (404 Not Found)"},
      {"/range", testing::declared_body("", 416), 416, 0,
       "HTTP status client error (416 Range Not Satisfiable)"},
      {"/too-large", testing::declared_body("", 413), 413, 0,
       "HTTP status client error (413 Content Too Large)"},
      {"/unprocessable", testing::declared_body("", 422), 422, 0,
       "HTTP status client error (422 Unprocessable Content)"},
      {"/too-early", testing::declared_body("", 425), 425, 0,
       "HTTP status client error (425 Too Early)"},
      {"/busy", testing::declared_body("", 503), 503, 0,
       "HTTP status server error (503 Service Unavailable)"},
      {"/gateway", testing::declared_body("", 504), 504, 0,
       "HTTP status server error (504 Gateway Timeout)"},
      {"/odd", testing::declared_body("", 599), 599, 0,
       "HTTP status server error (599 <unknown status code>)"},
      {"/odd-client", testing::declared_body("", 499), 499, 0,
       "HTTP status client error (499 <unknown status code>)"},
      {"/held", nullptr, 200, 2'000'000, std::nullopt},
  };
  const Client http = client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // /held has no handler in its case because it was registered above with its own provider;
    // every other case registers here.
    if (c.handler) server().get(c.path, c.handler);
    auto response = http.get(server().url(c.path));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status(), c.status);
    EXPECT_EQ(response->content_length(), c.length);
    EXPECT_EQ(response->url(), server().url(c.path));
    // Appends the case's URL to the expected text, while a case without an error stays none, so
    // status_error must return nothing for the 2xx and 3xx cases, including a 302 that has no
    // Location and so is returned rather than followed.
    const auto error = c.error.transform(
        [&](const std::string& text) { return text + " for url (" + server().url(c.path) + ")"; });
    // The expected texts class 4xx as client errors and 5xx as server errors, and codes without a
    // known reason, such as 499 and 599, print "<unknown status code>".
    EXPECT_EQ(status_error(response->status(), response->url()), error);
  }
}

// The bodies sit exactly at the cap and one byte past it, once with a declared length and once
// chunked, so the boundary is checked both ways.
TEST_P(Responses, ReadsWholeBodiesUpToTheCap) {
  constexpr std::size_t cap = 70'000;
  const std::string at_cap = pattern(cap);
  const std::string past_cap = pattern(cap + 1);
  struct Case {
    const char* path;
    Handler handler;
    std::optional<std::string> whole;  // none: the body passes the cap
  } cases[] = {
      {"/declared-at-cap", testing::declared_body(at_cap), at_cap},
      {"/declared-past-cap", testing::declared_body(past_cap), std::nullopt},
      {"/chunked-at-cap", testing::chunked_body(at_cap), at_cap},
      {"/chunked-past-cap", testing::chunked_body(past_cap), std::nullopt},
      {"/empty", testing::declared_body(""), ""},
  };
  const Client http = client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    server().get(c.path, c.handler);
    auto response = http.get(server().url(c.path));
    ASSERT_TRUE(response) << response.error();
    // read_all still succeeds when the body passes the cap; it returns more than cap bytes instead
    // of the whole body.
    auto body = response->read_all(cap);
    ASSERT_TRUE(body) << body.error();
    if (c.whole) {
      EXPECT_EQ(*body, *c.whole);
    } else {
      // Past the cap only a prefix is promised: longer than cap and matching the start of
      // past_cap, not its full length.
      EXPECT_GT(body->size(), cap);
      EXPECT_EQ(*body, past_cap.substr(0, body->size()));
    }
  }
}

// An endless body: a reader that did not stop at its cap would run into the total time-out.
Handler endless() {
  // Writes 16 KiB blocks of 'z' for as long as the sink accepts them, so the body never ends on
  // its own.
  return [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](std::size_t, DataSink& sink) {
      // Static, so the block is built once and shared by every call of the provider.
      static const std::string block(16 * 1024, 'z');
      return sink.write(block.data(), block.size());
    });
  };
}

TEST_P(Responses, StopsReadingOncePastTheCap) {
  server().get("/endless", endless());
  // The 5 second total time-out bounds the test: read_all(1000) must come back with more than 1000
  // bytes well before the endless body could time it out.
  auto response = client(5s).get(server().url("/endless"));
  ASSERT_TRUE(response) << response.error();
  auto body = response->read_all(1000);
  ASSERT_TRUE(body) << body.error();
  EXPECT_GT(body->size(), 1000u);
}

TEST_P(Responses, StreamsChunksInOrderUntilTheSinkStops) {
  const std::string big = pattern(1024 * 1024 + 17);
  server().get("/big", testing::chunked_body(big));
  server().get("/endless", endless());
  const Client http = client(5s);

  std::string received;
  std::size_t chunks = 0;
  // The callback returns true to keep going; receiving the whole 1 MiB + 17 pattern in more than
  // one chunk shows the body is handed over piece by piece, not in one buffer.
  auto whole = http.get(server().url("/big")).value().stream([&](std::string_view chunk) {
    received.append(chunk);
    ++chunks;
    return true;
  });
  EXPECT_EQ(whole, BodyEnd::complete);
  EXPECT_EQ(received, big);
  EXPECT_GT(chunks, 1u);

  // Stopping is the caller's choice, told apart from a failure; the client serves the next
  // request as before.
  std::size_t stopped_after = 0;
  // The callback returns false once 100'000 bytes have been counted, which stream reports as
  // BodyEnd::stopped rather than as an error.
  auto stopped = http.get(server().url("/endless")).value().stream([&](std::string_view chunk) {
    stopped_after += chunk.size();
    return stopped_after < 100'000;
  });
  EXPECT_EQ(stopped, BodyEnd::stopped);
  // Reading /big in full again on the same client, with a cap equal to its size, shows the stopped
  // stream did not leave the client unusable.
  EXPECT_EQ(http.get(server().url("/big")).value().read_all(big.size()), big);
}

TEST_P(Responses, FailuresBeforeTheHeadAndDuringTheBody) {
  // Holds before any head is sent, longer than the 300 ms total time-out, so the client fails
  // while sending the request.
  server().get("/stalled-head", [this](auto&, auto& res) {
    server().hold(10s);
    res.set_content("late", "text/plain");
  });
  server().get("/stalled-body", [this](auto&, auto& res) {
    res.set_content_provider(1000, "text/plain",
                             [this](std::size_t offset, std::size_t, DataSink& sink) {
                               // The first call writes 400 of the 1000 declared bytes; any later
                               // call, at a non-zero offset, holds instead, so the head and 400
                               // bytes arrive and then the body stalls.
                               if (offset > 0) {
                                 server().hold(10s);
                                 return false;
                               }
                               return sink.write(std::string(400, 'b').data(), 400);
                             });
  });
  server().get("/broken-body", [](auto&, auto& res) {
    res.set_content_provider(1000, "text/plain", [](std::size_t, std::size_t, DataSink& sink) {
      sink.write(std::string(400, 'b').data(), 400);
      return false;  // the connection closes 600 bytes short
    });
  });
  // Nothing listens on a port from unused_port, so connecting fails; the scheme follows the
  // parameter so both client paths are refused.
  const std::string refused = (GetParam() == Scheme::http ? "http" : "https") +
                              std::string("://127.0.0.1:") +
                              std::to_string(testing::unused_port()) + "/manifest.json";

  struct Case {
    const char* name;
    std::string url;
    std::optional<std::string> send_error;  // none: the head arrives and the body fails
  } cases[] = {
      {"connection refused", refused, "error sending request for url (" + refused + ")"},
      {"time-out before the head", server().url("/stalled-head"),
       "error sending request for url (" + server().url("/stalled-head") + ")"},
      {"time-out during the body", server().url("/stalled-body"), std::nullopt},
      {"body broken off", server().url("/broken-body"), std::nullopt},
  };
  // One 300 ms total time-out covers both the wait for the head and the reading of the body.
  const Client http = client(300ms);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = http.get(c.url);
    if (c.send_error) {
      EXPECT_EQ(response, std::unexpected(*c.send_error));
      continue;
    }
    ASSERT_TRUE(response) << response.error();
    std::string received;
    // Both body failures, stalled and cut short, end the stream with the same decoding error after
    // the 400 bytes that did arrive have been handed to the callback.
    auto end = response->stream([&](std::string_view chunk) {
      received.append(chunk);
      return true;
    });
    EXPECT_EQ(end, std::unexpected(std::string("error decoding response body")));
    EXPECT_EQ(received, std::string(400, 'b'));
  }
}

// Eight threads make three requests each; odd indices use the one shared client, even ones their
// own. Each slot keeps only its last result or error text, so any failure in the final round shows
// up as a body mismatch.
TEST_P(Responses, ServesSeveralThreadsAtOnce) {
  server().get("/data", testing::chunked_body(pattern(200'000)));
  const Client shared = client();
  std::vector<std::thread> threads;
  std::vector<std::string> bodies(8);
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    threads.emplace_back([&, i] {
      // Half build their own client, half share one: both must hold up under concurrency.
      const auto own = Client::build(options());
      const Client& http = i % 2 ? shared : *own;
      for (int round = 0; round < 3; ++round) {
        auto response = http.get(server().url("/data"));
        bodies[i] =
            response ? response->read_all(1'000'000).value_or("read failed") : response.error();
      }
    });
  }
  // All threads must finish before the bodies they write into by reference are checked.
  for (auto& thread : threads) thread.join();
  for (const auto& body : bodies) EXPECT_EQ(body, pattern(200'000));
}

INSTANTIATE_TEST_SUITE_P(Schemes, Responses, ::testing::Values(Scheme::http, Scheme::https),
                         scheme_name);

}  // namespace
}  // namespace vornhold::support::http
