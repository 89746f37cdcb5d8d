/*
 * Integration tests that run download_file against a scripted loopback server and check its
 * outcome string, the partial file left on disk, the server's hits and the progress events. Each
 * table-driven test reuses one fixture across its cases, so every loop removes the partial file
 * and clears the recorded events or waits before the next case. Every server callback gets the hit
 * and its index and returns a ScriptedReply, mostly built by serve_payload.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "download_fixture.hpp"
#include "support/http_server.hpp"

namespace vornhold::download {
namespace {

using testing::digest_of;
using testing::DownloadFileTest;
using testing::make_payload;

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::DownloadHit;
using testing::DownloadServer;
using testing::ScriptedReply;
using testing::serve_payload;

// ASCII-only upper-casing, used to hand download_file a digest in capitals; other bytes pass
// through unchanged.
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The partial file decides the first request: a file matching the digest is taken with no request,
// a prefix is resumed from its length, and anything else is fetched afresh without a range.
TEST_F(DownloadFileTest, StartsFromWhatThePartialFileAllows) {
  const struct {
    const char* name;
    std::optional<std::string> partial;
    bool honour_range;
    std::size_t requests;
    std::optional<std::string> range;
  } cases[] = {
      {"no partial file", std::nullopt, true, 1, std::nullopt},
      {"complete with the right digest", payload, true, 0, std::nullopt},
      {"complete with a wrong digest", make_payload(501).substr(1), true, 1, std::nullopt},
      {"longer than the payload", payload + "x", true, 1, std::nullopt},
      {"empty", "", true, 1, std::nullopt},
      {"a prefix, answered with the rest", payload.substr(0, 100), true, 1, "bytes=100-"},
      {"a prefix, answered with everything", payload.substr(0, 100), false, 1, "bytes=100-"},
      {"a wrong prefix, answered with everything", std::string(100, 'z'), false, 1, "bytes=100-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A 500-byte wrong-digest file, a 501-byte file and an empty one all get one plain request, so
    // neither length nor emptiness alone earns reuse.
    if (c.partial) leave_partial(*c.partial);
    // With honour_range false the server answers a range with the whole body, and the download
    // must still end with exactly the payload.
    DownloadServer server([&](const DownloadHit& hit, std::size_t) {
      return serve_payload(payload, hit, c.honour_range);
    });
    EXPECT_EQ(download(request_for(server, payload)), "success");
    EXPECT_EQ(partial(), payload);
    const auto hits = server.hits();
    ASSERT_EQ(hits.size(), c.requests);
    if (!hits.empty()) {
      EXPECT_EQ(hits[0].range, c.range);
    }
    ASSERT_FALSE(events_.events().empty());
    EXPECT_EQ(events_.events().back().payload,
              R"({"percent":100,"bytes_done":500,"bytes_total":500})");
    // When the existing file is reused, the final 100% event is the only event sent.
    if (c.requests == 0) {
      EXPECT_EQ(events_.events().size(), 1u);
    }
    fs::remove(partial_);
    events_.clear();
  }
}

TEST_F(DownloadFileTest, ReportsProgressPerChunkCountingTheResumedPrefix) {
  leave_partial(payload.substr(0, 100));
  DownloadServer server([&](const DownloadHit& hit, std::size_t) {
    ScriptedReply reply = serve_payload(payload, hit);
    // The 400 bytes after the 100-byte prefix arrive in pieces of 100, so bytes_done should step
    // 200, 300, 400, 500.
    reply.piece = 100;
    return reply;
  });
  auto request = request_for(server, payload);
  request.event = launcher_update_progress_event;
  ASSERT_EQ(download(request), "success");

  const auto events = events_.events();
  const auto steps = progress();
  ASSERT_GE(steps.size(), 3u);
  // Starting at 100 rather than 0 checks that the resumed prefix is counted and never reported
  // again.
  std::uint64_t previous = 100;
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    EXPECT_EQ(events[i].name, "launcher-update-progress");
    EXPECT_GT(steps[i].bytes_done, previous) << "event " << i;
    EXPECT_EQ(steps[i], progress_of(steps[i].bytes_done, 500)) << "event " << i;
    previous = steps[i].bytes_done;
  }
  EXPECT_EQ(steps[steps.size() - 2].bytes_done, 500u);  // the last chunk completes the file
  // A closing event repeats the full count after the chunk events.
  EXPECT_EQ(steps.back(), (DownloadProgress{100, 500, 500}));
}

// The payload is 2621443 bytes; a 70001-byte prefix and 200003-byte pieces keep write boundaries
// off any round size.
TEST_F(DownloadFileTest, WritesAPayloadLargerThanItsWriteBufferIntact) {
  // Pieces of uneven size cross the buffer's edges, and some arrive together as one large chunk.
  const std::string large = make_payload((5u << 19) + 3);
  leave_partial(large.substr(0, 70001));
  DownloadServer server([&](const DownloadHit& hit, std::size_t) {
    ScriptedReply reply = serve_payload(large, hit);
    reply.piece = 200003;
    return reply;
  });
  EXPECT_EQ(download(request_for(server, large)), "success");
  // EXPECT_TRUE keeps a failure from printing megabytes of payload.
  EXPECT_TRUE(partial() == large);
}

// Only 408 and 504 are retried; every other status, even 503, fails on its first answer.
TEST_F(DownloadFileTest, RepeatsOnlyAttemptsThatLookTransient) {
  const struct {
    const char* name;
    std::vector<int> statuses;  // the answers before the payload is served
    std::optional<std::string> partial;
    std::string outcome;
    std::vector<milliseconds> waits;
  } cases[] = {
      {"503 once", {503}, std::nullopt, "download failed: HTTP 503 Service Unavailable", {}},
      {"404", {404}, std::nullopt, "download failed: HTTP 404 Not Found", {}},
      {"416 to a range",
       {416},
       payload.substr(0, 100),
       "download failed: HTTP 416 Range Not Satisfiable",
       {}},
      {"425", {425}, std::nullopt, "download failed: HTTP 425 Too Early", {}},
      {"an unknown status",
       {599},
       std::nullopt,
       "download failed: HTTP 599 <unknown status code>",
       {}},
      {"408 once", {408}, std::nullopt, "success", {milliseconds(1)}},
      {"504 every time",
       {504, 504, 504, 504, 504},
       std::nullopt,
       "download failed: HTTP 504 Gateway Timeout",
       {milliseconds(1), milliseconds(2), milliseconds(4), milliseconds(8)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.partial) leave_partial(*c.partial);
    DownloadServer server([&](const DownloadHit& hit, std::size_t index) {
      // A status answer carries no body, so nothing is written to the partial file.
      if (index < c.statuses.size())
        return ScriptedReply{.status = c.statuses[index], .content_length = 0};
      return serve_payload(payload, hit);
    });
    EXPECT_EQ(download(request_for(server, payload)), c.outcome);
    // Waits double from base_wait of 1 ms: 1, 2, 4, 8, and after the fifth 504 the download gives
    // up.
    EXPECT_EQ(waits_, c.waits);
    // Hits are one more than the waits, capped at 5: one for each failure, five for 504 every
    // time.
    EXPECT_EQ(server.hits().size(), std::min<std::size_t>(c.waits.size() + 1, 5));
    // On failure the partial file is as it was: absent, or the 100-byte prefix in the 416 case.
    EXPECT_EQ(partial(), c.outcome == "success" ? std::optional(payload) : c.partial);
    fs::remove(partial_);
    waits_.clear();
  }
}

// Nothing listens on the port, so the connection fails at once: no retry wait, no partial file and
// no events.
TEST_F(DownloadFileTest, WithoutAServerFailsAtOnceNamingTheUrl) {
  const std::string url = "http://127.0.0.1:" + std::to_string(testing::unused_port()) + "/payload";
  DownloadRequest request{url, digest_of(payload), payload.size(), partial_,
                          std::string(download_progress_event)};
  EXPECT_EQ(download(request), "download failed: error sending request for url (" + url + ")");
  EXPECT_TRUE(waits_.empty());
  EXPECT_FALSE(fs::exists(partial_));
  EXPECT_TRUE(events_.events().empty());
}

// A body cut off at 200 of 500 bytes, by a close or by the total time-out, is kept and resumed
// with a range on the next call.
TEST_F(DownloadFileTest, KeepsABodyCutShortAndResumesItNextTime) {
  const struct {
    const char* name;
    ScriptedReply first;
  } cases[] = {
      {"connection closed", {.body = payload.substr(0, 200), .content_length = 500}},
      {"total time-out",
       {.body = payload.substr(0, 200), .content_length = 500, .stall = milliseconds(5000)}},
  };
  // 700 ms is well under the 5000 ms stall, so the total time-out ends the first reply.
  total_timeout_ = milliseconds(700);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadServer server([&](const DownloadHit& hit, std::size_t index) {
      return index == 0 ? c.first : serve_payload(payload, hit);
    });
    const auto request = request_for(server, payload);
    EXPECT_EQ(download(request), "download stream: error decoding response body");
    EXPECT_TRUE(waits_.empty());
    // The kept bytes are not retried within the call; the last event still reports 200/500.
    EXPECT_EQ(partial(), payload.substr(0, 200));
    EXPECT_EQ(progress().back(), progress_of(200, 500));

    EXPECT_EQ(download(request), "success");
    EXPECT_EQ(partial(), payload);
    ASSERT_EQ(server.hits().size(), 2u);
    EXPECT_EQ(server.hits()[1].range, "bytes=200-");
    fs::remove(partial_);
  }
}

// The digest is compared without regard to case; a size differing from the manifest fails even
// when the digest matches.
TEST_F(DownloadFileTest, AcceptsOnlyTheDigestAndThenTheSizeOfTheManifest) {
  // Another 500-byte payload, so only the digest differs in the second case.
  const std::string other = make_payload(600).substr(100);
  const struct {
    const char* name;
    std::string digest;
    std::uint64_t size;
    std::string outcome;
  } cases[] = {
      {"digest in capitals", upper(digest_of(payload)), 500, "success"},
      {"another digest", upper(digest_of(other)), 500,
       "payload integrity check failed (got " + digest_of(payload) + ", expected " +
           digest_of(other) + ")"},
      {"a larger size", digest_of(payload), 600, "payload size mismatch (got 500, expected 600)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadServer server(
        [&](const DownloadHit& hit, std::size_t) { return serve_payload(payload, hit); });
    DownloadRequest request{server.url(), c.digest, c.size, partial_,
                            std::string(download_progress_event)};
    EXPECT_EQ(download(request), c.outcome);
    EXPECT_EQ(server.hits().size(), 1u);
    // A failed check removes the partial file, and each case makes exactly one request.
    EXPECT_EQ(partial(), c.outcome == "success" ? std::optional(payload) : std::nullopt);
    fs::remove(partial_);
  }
}

// The 9-byte leftover is longer than the empty payload, so it is fetched afresh, and the final
// event reads 100% of 0.
TEST_F(DownloadFileTest, FetchesAnEmptyPayloadAfresh) {
  leave_partial("left over");
  DownloadServer server(
      [&](const DownloadHit& hit, std::size_t) { return serve_payload("", hit); });
  EXPECT_EQ(download(request_for(server, "")), "success");
  EXPECT_EQ(partial(), "");
  ASSERT_EQ(server.hits().size(), 1u);
  EXPECT_EQ(server.hits()[0].range, std::nullopt);
  EXPECT_EQ(progress().back(), (DownloadProgress{100, 0, 0}));
}

TEST_F(DownloadFileTest, StopsABodyThatRunsPastTheExpectedSize) {
  // 256 MiB of filler, far beyond what download_file should read before stopping.
  constexpr std::uint64_t flood = 256ull << 20;
  const struct {
    const char* name;
    std::optional<std::string> partial;
    ScriptedReply reply;
  } cases[] = {
      {"endless body", std::nullopt, {.body = payload, .filler = flood}},
      {"announced and sent too long",
       std::nullopt,
       {.body = payload, .content_length = 500 + flood, .filler = flood}},
      {"resumed, and more than the rest",
       payload.substr(0, 100),
       {.status = 206, .body = payload.substr(100), .filler = flood}},
      {"just one byte too many", std::nullopt, {.body = payload + "x", .content_length = 501}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.partial) leave_partial(*c.partial);
    DownloadServer server([&](const DownloadHit&, std::size_t) { return c.reply; });
    const std::string outcome = download(request_for(server, payload));
    std::uint64_t got = 0;
    // The got count is read from the message, because how far past 500 bytes the read gets depends
    // on chunking.
    ASSERT_EQ(
        std::sscanf(outcome.c_str(), "payload size mismatch (got %" SCNu64 ", expected 500)", &got),
        1)
        << outcome;
    EXPECT_GT(got, 500u);
    EXPECT_LT(got, 500u + (16u << 20));  // stopped within the first few chunks past the size
    // Rebuilding the message from the parsed count checks the whole string, which sscanf alone
    // would not.
    EXPECT_EQ(outcome, "payload size mismatch (got " + std::to_string(got) + ", expected 500)");
    // An oversized body removes the partial file instead of keeping it.
    EXPECT_FALSE(fs::exists(partial_));
    EXPECT_EQ(server.hits().size(), 1u);
  }
}

// A filesystem error names the step, create download dir or create partial, with the OS message
// and errno.
TEST_F(DownloadFileTest, NamesTheFileStepThatFailed) {
  const struct {
    const char* name;
    fs::path occupied;  // a directory or file placed in the way
    bool as_directory;
    std::string message;
  } cases[] = {
      {"the directory is a file", tmp_ / "downloads", false,
       "create download dir: File exists (os error 17)"},
      {"the partial file is a directory", partial_, true,
       "create partial: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_directory)
      fs::create_directories(c.occupied);
    else
      testing::write_file(c.occupied, "in the way");
    DownloadServer server(
        [&](const DownloadHit& hit, std::size_t) { return serve_payload(payload, hit); });
    EXPECT_EQ(download(request_for(server, payload)), c.message);
    EXPECT_TRUE(waits_.empty());
    // Removing the whole downloads path clears a blocking file or a directory alike for the next
    // case.
    fs::remove_all(tmp_ / "downloads");
  }
}

}  // namespace
}  // namespace vornhold::download
