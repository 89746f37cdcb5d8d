/*
 * Checks the two retry helpers: is_transient_error, which decides from the words of an error
 * message whether a download failure may be retried, and retry_wait, which gives the wait before a
 * numbered attempt.
 */
#include "download/retry.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vornhold::download {
namespace {

using std::chrono::milliseconds;

TEST(IsTransientError, LooksForItsWordsInAnyCase) {
  // Matching ignores case but not spacing, so "time out" and "broken  pipe" are not taken; the
  // same send error counts only when its URL holds the word timeout, and HTTP 503 and 416 never
  // count.
  const struct {
    std::string message;
    bool transient;
  } cases[] = {
      {"download failed: HTTP 504 Gateway Timeout", true},
      {"download failed: HTTP 408 Request Timeout", true},
      {"CONNECTION refused", true},
      {"write partial: Connection reset by peer (os error 104)", true},
      {"write partial: Resource temporarily unavailable (os error 11)", true},
      {"h2 Stream Error in frame", true},
      {"write partial: Broken pipe (os error 32)", true},
      {"download failed: error sending request for url (http://timeout.example/x)", true},
      {"download failed: HTTP 503 Service Unavailable", false},
      {"download failed: HTTP 416 Range Not Satisfiable", false},
      {"download failed: error sending request for url (http://127.0.0.1:9/x)", false},
      {"download stream: error decoding response body", false},
      {"payload integrity check failed (got aa, expected bb)", false},
      {"time out", false},
      {"broken  pipe", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_transient_error(c.message), c.transient) << c.message;
}

TEST(RetryWait, DoublesFromTheBaseUpToItsCap) {
  // The wait is base * 2^(attempt - 1), capped at 8000 ms: with 250 ms, attempt 4 gives 2000,
  // attempt 6 reaches 8000 and attempt 40 stays there; with 1 ms, attempt 4 gives 8.
  const struct {
    std::uint32_t attempt;
    milliseconds base;
    milliseconds wait;
  } cases[] = {
      {1, milliseconds(250), milliseconds(250)},  {2, milliseconds(250), milliseconds(500)},
      {3, milliseconds(250), milliseconds(1000)}, {4, milliseconds(250), milliseconds(2000)},
      {6, milliseconds(250), milliseconds(8000)}, {40, milliseconds(250), milliseconds(8000)},
      {1, milliseconds(1), milliseconds(1)},      {4, milliseconds(1), milliseconds(8)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(retry_wait(c.attempt, c.base), c.wait) << "attempt " << c.attempt;
}

}  // namespace
}  // namespace vornhold::download
