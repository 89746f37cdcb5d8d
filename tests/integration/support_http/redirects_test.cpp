// Redirects: followed up to ten, only to http and https, credentials kept to their own origin.
#include <gtest/gtest.h>

#include "http_fixture.hpp"

namespace vornhold::support::http {
namespace {

using Handler = testing::HttpServer::Handler;

// Builds a handler that answers every request with the given status (302 unless told otherwise)
// and a Location header and no body; the lambda captures copies of both, so it stays valid after
// this call returns.
Handler redirect(std::string location, int status = 302) {
  return [location, status](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_header("Location", location);
  };
}

// Builds a handler that replies with the request method, a space and the raw body, so a test reads
// back what reached the target: a body-less GET yields "GET " with its trailing space.
Handler echo() {
  return [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + " " + req.body, "text/plain");
  };
}

class Redirects : public HttpFixture {};

// For n from 1 to 11 the status alternates with 302 for odd n and 301 for even n, and the relative
// location "N-1" resolves against /hop/N to /hop/N-1. So /hop/10 takes exactly ten redirects to
// reach /hop/0, and /hop/11 needs eleven, one more than the client follows.
TEST_P(Redirects, FollowsAtMostTenRedirects) {
  // /hop/N sends to /hop/N-1; /hop/0 answers.
  for (int n = 1; n <= 11; ++n)
    server().get("/hop/" + std::to_string(n), redirect(std::to_string(n - 1), 301 + n % 2));
  server().get("/hop/0", [](auto&, auto& res) { res.set_content("arrived", "text/plain"); });
  const Client http = client();

  // After ten hops the response reports /hop/0, the URL it finally came from, not the one asked
  // for.
  auto ten = http.get(server().url("/hop/10"));
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten->status(), 200);
  EXPECT_EQ(ten->url(), server().url("/hop/0"));
  EXPECT_EQ(ten->read_all(100), "arrived");

  // From /hop/11 the tenth redirect followed lands on /hop/1, so the eleventh is the one refused
  // and the error names /hop/1, the URL that would have redirected past the limit.
  EXPECT_EQ(http.get(server().url("/hop/11")),
            std::unexpected("error following redirect for url (" + server().url("/hop/1") + ")"));
}

// Every case redirects from a path under /dir/, so relative locations resolve against that
// directory: "final" becomes /dir/final, "../final" climbs to /final, and a leading slash replaces
// the whole path.
TEST_P(Redirects, ResolvesLocationsAndRefusesOtherSchemes) {
  server().get("/dir/final", [](auto&, auto& res) { res.set_content("final", "text/plain"); });
  server().get("/final", [](auto&, auto& res) { res.set_content("top", "text/plain"); });
  const std::string port = std::to_string(server().port());
  struct Case {
    const char* name;
    int status;
    std::string location;
    std::string outcome;  // the final URL, or the error for the redirecting one
  } cases[] = {
      {"relative", 302, "final", server().url("/dir/final")},
      {"absolute path", 301, "/final", server().url("/final")},
      {"parent", 303, "../final", server().url("/final")},
      {"whole URL", 307, server().url("/dir/final"), server().url("/dir/final")},
      {"query kept", 308, "final?v=2", server().url("/dir/final?v=2")},
      {"ftp", 302, "ftp://127.0.0.1:" + port + "/final", "error following redirect"},
      {"file", 301, "file:///etc/passwd", "error following redirect"},
      {"script", 302, "javascript:alert(1)", "error following redirect"},
      {"bad port", 302, "http://127.0.0.1:99999/final", "error following redirect"},
      {"escaped DEL in the host", 302, "http://a%7Fb.example/final", "error following redirect"},
  };
  const Client http = client();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // The case index keeps each source path distinct, so a handler registered for an earlier case
    // is never reused, while all cases share the same base directory.
    const std::string from = "/dir/from" + std::to_string(i);
    server().get(from, redirect(c.location, c.status));
    auto response = http.get(server().url(from));
    // For refused locations the error carries the redirecting URL, not the Location it pointed to,
    // showing the client reports where it stood when it stopped.
    if (c.outcome == "error following redirect") {
      EXPECT_EQ(response, std::unexpected(c.outcome + " for url (" + server().url(from) + ")"));
    } else {
      ASSERT_TRUE(response) << response.error();
      EXPECT_EQ(response->status(), 200);
      EXPECT_EQ(response->url(), c.outcome);
    }
  }
}

// A second server on its own port is another origin. The cases expect 302 and 303 to turn the POST
// into a body-less GET, 307 and 308 to repeat method and body, and x-api-key to reach only the
// same origin.
TEST_P(Redirects, PostsAndHeadersAcrossRedirects) {
  auto elsewhere = make_server(GetParam());  // another port: another origin
  server().post("/echo", echo());
  server().get("/echo", echo());
  elsewhere->post("/echo", echo());
  elsewhere->get("/echo", echo());
  server().get("/file", [](auto&, auto& res) { res.set_content("file", "text/plain"); });
  elsewhere->get("/file", [](auto&, auto& res) { res.set_content("file", "text/plain"); });
  struct Case {
    const char* name;
    int status;
    testing::HttpServer* target;
    std::string reply;  // method and body the target saw
    bool key_reaches;   // whether x-api-key arrived there
  } cases[] = {
      {"303 fetches the target", 303, &server(), "GET ", true},
      {"302 fetches the target", 302, &server(), "GET ", true},
      {"307 repeats the post", 307, &server(), "POST {\"a\":1}", true},
      {"308 repeats the post", 308, &server(), "POST {\"a\":1}", true},
      {"307 to another origin", 307, elsewhere.get(), "POST {\"a\":1}", false},
      {"303 to another origin", 303, elsewhere.get(), "GET ", false},
  };
  const Client http = client();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string from = "/post" + std::to_string(i);
    // The Location is an absolute URL built from the target server, so one registration form
    // covers both same-origin and cross-origin cases.
    server().post(from, redirect(c.target->url("/echo"), c.status));
    auto response = http.post_json(server().url(from), "{\"a\":1}", {{"x-api-key", "secret"}});
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->read_all(100), c.reply);
    // The last request the target logged is the one that followed the redirect; Content-Type must
    // travel only with a repeated POST, never with the GET that 302 or 303 produce.
    const auto seen = c.target->requests().back();
    EXPECT_EQ(seen.has_header("x-api-key"), c.key_reaches);
    EXPECT_EQ(seen.has_header("Content-Type"), c.reply.starts_with("POST"));
  }

  // A resumed download keeps its range wherever the file has moved.
  server().get("/moved", redirect(elsewhere->url("/file")));
  // The second argument asks for the body from byte 4 on; unlike x-api-key, the Range header
  // survives the move to another origin.
  ASSERT_TRUE(http.get(server().url("/moved"), 4));
  EXPECT_EQ(elsewhere->requests().back().header("Range"), "bytes=4-");
}

// Runs every Redirects test once per scheme; scheme_name turns the parameter into the name suffix,
// such as Schemes/Redirects.FollowsAtMostTenRedirects/https.
INSTANTIATE_TEST_SUITE_P(Schemes, Redirects, ::testing::Values(Scheme::http, Scheme::https),
                         scheme_name);

}  // namespace
}  // namespace vornhold::support::http
