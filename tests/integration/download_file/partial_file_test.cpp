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

// What sits at the partial file's name is resumed only when it is a regular file of its own.
// Anything else (a symbolic link, a hard link to a file somewhere else, a link that leads
// nowhere) is removed and the payload fetched afresh, without a range: the file the link led to
// keeps every byte it had.
TEST_F(PartialFileTest, NeverWritesThroughALinkAtThePartialPath) {
  const fs::path victim = tmp_ / "elsewhere" / "precious";
  enum class Link { symbolic, hard };
  const struct {
    const char* name;
    Link link;
    std::optional<std::string> victim;  // none: the link dangles
  } cases[] = {
      // Shorter than the payload: a partial file of its own would be resumed.
      {"symbolic, to a shorter file", Link::symbolic, "keep me"},
      {"symbolic, to a longer file", Link::symbolic, std::string(600, 'k')},
      {"symbolic, dangling", Link::symbolic, std::nullopt},
      {"hard, to a shorter file", Link::hard, payload.substr(0, 100)},
      // As long as the payload and with its digest: still not taken as the verified payload,
      // since whoever holds the other name could change it at any time.
      {"hard, to the whole payload", Link::hard, payload},
      {"hard, to a longer file", Link::hard, std::string(600, 'k')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(partial_.parent_path());
    fs::create_directories(victim.parent_path());
    if (c.victim) testing::write_file(victim, *c.victim);
    if (c.link == Link::symbolic)
      fs::create_symlink(victim, partial_);
    else
      fs::create_hard_link(victim, partial_);
    DownloadServer server(
        [&](const DownloadHit& hit, std::size_t) { return serve_payload(payload, hit); });

    EXPECT_EQ(download(request_for(server, payload)), "success");
    if (c.victim) {
      EXPECT_EQ(testing::read_file(victim), *c.victim);
      EXPECT_EQ(fs::hard_link_count(victim), 1u);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
    }
    ASSERT_EQ(server.hits().size(), 1u);
    EXPECT_FALSE(server.hits()[0].range) << "resumed from " << *server.hits()[0].range;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(partial_)));
    EXPECT_EQ(fs::hard_link_count(partial_), 1u);
    EXPECT_EQ(partial(), payload);
    fs::remove_all(tmp_ / "downloads");
    fs::remove_all(victim.parent_path());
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
