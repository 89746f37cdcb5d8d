// What the download does to its partial file: every reported byte is on disk, only the user can
// write it, a planted link is never written through, and a full disk is named as the write that
// failed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "download_fixture.hpp"
#include "support/private_mounts.hpp"
#include "support/scoped_umask.hpp"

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

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Anyone else who could write the file while it downloads could change its bytes after the
// digest matched. It is the user's alone from its first event to its last, whatever the umask
// would allow, and so is the finished file the caller renames.
TEST_F(PartialFileTest, OnlyTheUserCanWriteTheDownloadWhateverTheUmask) {
  const struct {
    const char* name;
    mode_t umask;
    std::optional<mode_t> left;  // the mode of a partial file an earlier run left, resumed
  } cases[] = {
      {"fresh, umask 002", 002, std::nullopt},
      {"fresh, umask 000", 000, std::nullopt},
      {"fresh, umask that takes the owner's write bit", 0277, std::nullopt},
      {"resumed, left readable by all", 022, 0644},
      {"resumed, umask 000", 000, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedUmask mask(c.umask);
    if (c.left) {
      leave_partial(payload.substr(0, 100));
      fs::permissions(partial_, static_cast<fs::perms>(*c.left));
    }
    DownloadServer server(
        [&](const DownloadHit& hit, std::size_t) { return serve_payload(payload, hit); });
    ASSERT_EQ(download(request_for(server, payload)), "success");
    ASSERT_EQ(server.hits().size(), 1u);
    EXPECT_EQ(server.hits()[0].range.has_value(), c.left.has_value());
    EXPECT_EQ(mode_of(partial_), 0600u);
    for (mode_t seen : events_.modes()) EXPECT_EQ(seen, 0600u);
    fs::remove_all(tmp_ / "downloads");
    events_.clear();
  }
}

// A partial file is resumed, or taken whole as the payload, only when it is the user's own and no
// one else may write it; any other is removed and the payload fetched afresh, without a range.
TEST_F(PartialFileTest, APartialOthersMayWriteIsNeitherResumedNorReused) {
  const struct {
    const char* name;
    std::string content;
    mode_t mode;
    bool someone_elses;
    bool resumed;
  } cases[] = {
      {"group may write", payload.substr(0, 100), 0664, false, false},
      {"others may write", payload.substr(0, 100), 0602, false, false},
      {"group may write, the whole payload", payload, 0664, false, false},
      {"another user's", payload.substr(0, 100), 0600, true, false},
      {"another user's, the whole payload", payload, 0600, true, false},
      {"the user's own", payload.substr(0, 100), 0600, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    leave_partial(c.content);
    fs::permissions(partial_, static_cast<fs::perms>(c.mode));
    if (c.someone_elses) {
      const uid_t other = ::geteuid() == 0 ? 65534 : 0;
      if (::chown(partial_.c_str(), other, static_cast<gid_t>(-1)) != 0)
        GTEST_SKIP() << "cannot give a file to another user here";
    }
    DownloadServer server(
        [&](const DownloadHit& hit, std::size_t) { return serve_payload(payload, hit); });
    ASSERT_EQ(download(request_for(server, payload)), "success");
    ASSERT_EQ(server.hits().size(), 1u);
    EXPECT_EQ(server.hits()[0].range.has_value(), c.resumed);
    EXPECT_EQ(partial(), payload);
    EXPECT_EQ(mode_of(partial_), 0600u);
    struct stat st {};
    ASSERT_EQ(::lstat(partial_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    fs::remove_all(tmp_ / "downloads");
    events_.clear();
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
