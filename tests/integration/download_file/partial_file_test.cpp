// What the download does to its partial file: every reported byte is on disk, a planted link is
// never written through, and a full disk is named as the write that failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "download_fixture.hpp"
#include "support/private_mounts.hpp"

namespace vornhold::download {
namespace {

namespace fs = std::filesystem;
using testing::DownloadHit;
using testing::DownloadServer;
using testing::make_payload;
using testing::ScriptedReply;
using testing::serve_payload;
using testing::SmallDisk;

class PartialFileTest : public testing::DownloadFileTest {};

TEST_F(PartialFileTest, EveryReportedByteIsAlreadyInTheFile) {
  const std::string large = make_payload(3u << 20);
  const struct {
    const char* name;
    std::string body;
    std::size_t resumed;  // bytes of the body left in the partial file beforehand
    std::size_t piece;
  } cases[] = {
      {"fresh, small pieces", payload, 0, 100},
      {"resumed, small pieces", payload, 100, 100},
      {"fresh, pieces across a megabyte", large, 0, 64 * 1024 + 7},
      {"resumed, one large piece", large, 70001, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.resumed > 0) leave_partial(c.body.substr(0, c.resumed));
    DownloadServer server([&](const DownloadHit& hit, std::size_t) {
      ScriptedReply reply = serve_payload(c.body, hit);
      reply.piece = c.piece;
      return reply;
    });
    EXPECT_EQ(download(request_for(server, c.body)), "success");
    EXPECT_TRUE(partial() == c.body);
    EXPECT_GE(events_.events().size(), 2u);
    expect_events_within_file();
    fs::remove(partial_);
    events_.clear();
  }
}

TEST_F(PartialFileTest, NeverWritesThroughALinkAtThePartialPath) {
  const fs::path target = tmp_ / "elsewhere" / "precious";
  const struct {
    const char* name;
    std::optional<std::string> target;  // none: the link dangles
    std::string outcome;
  } cases[] = {
      // Shorter than the payload: it would be resumed, so it is opened, and refused.
      {"to a shorter file", "keep me",
       "open partial: Too many levels of symbolic links (os error 40)"},
      // Not resumable: the link itself is removed and the payload fetched afresh.
      {"to a longer file", std::string(600, 'k'), "success"},
      {"dangling", std::nullopt, "success"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(partial_.parent_path());
    fs::create_directories(target.parent_path());
    if (c.target) testing::write_file(target, *c.target);
    fs::create_symlink(target, partial_);
    DownloadServer server(
        [&](const DownloadHit& hit, std::size_t) { return serve_payload(payload, hit); });

    EXPECT_EQ(download(request_for(server, payload)), c.outcome);
    if (c.target) {
      EXPECT_EQ(testing::read_file(target), *c.target);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    }
    if (c.outcome == "success") {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(partial_)));
      EXPECT_EQ(partial(), payload);
    } else {
      EXPECT_TRUE(fs::is_symlink(partial_));  // left as it was found
    }
    fs::remove_all(tmp_ / "downloads");
    fs::remove_all(target.parent_path());
  }
}

TEST_F(PartialFileTest, AFullDiskIsAFailedWriteThatKeepsWhatWasWritten) {
  const std::string large = make_payload(300 * 1024);
  const struct {
    const char* name;
    std::size_t piece;
  } cases[] = {
      {"small pieces", 16 * 1024},
      {"all at once", 0},
  };
  SmallDisk disk(partial_.parent_path());
  if (disk.why_not()) GTEST_SKIP() << *disk.why_not();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadServer server([&](const DownloadHit& hit, std::size_t) {
      ScriptedReply reply = serve_payload(large, hit);
      reply.piece = c.piece;
      return reply;
    });
    EXPECT_EQ(download(request_for(server, large)),
              "write partial: No space left on device (os error 28)");
    EXPECT_EQ(server.hits().size(), 1u);
    const auto kept = partial();
    ASSERT_TRUE(kept);
    EXPECT_GT(kept->size(), 0u);
    EXPECT_EQ(*kept, large.substr(0, kept->size()));
    expect_events_within_file();
    const auto steps = progress();
    EXPECT_TRUE(steps.empty() || steps.back().percent < 100);
    fs::remove(partial_);
    events_.clear();
  }
}

}  // namespace
}  // namespace vornhold::download
