/*
 * Checks FileDigest, which hashes the bytes behind a file descriptor as the caller reports how far
 * the file has been written, and gives a hex digest from finish. Each test appends to a temporary
 * file through an O_APPEND descriptor, calls advance with the running total after every write, and
 * compares what finish returns. One test refuses the digest's worker thread and expects finish to
 * reach the same digest on its own.
 */
#include "download/file_digest.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/fs.hpp"
#include "support/in_child.hpp"
#include "support/temp_dir.hpp"
#include "support/thread_start.hpp"

namespace vornhold::download {
namespace {

using testing::TempDir;
using testing::write_file;

// O_APPEND puts each write after the bytes already in the file, so the total told to advance
// matches the file's length.
support::UniqueFd open_rw(const std::filesystem::path& path) {
  return support::UniqueFd(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
}

TEST(FileDigest, FollowsAFileAsItGrows) {
  const std::string million(1000000, 'a');
  // already is the first total passed to advance, and pieces then grow the file to one million
  // bytes, the last piece shorter: for 77777 that is 12 full pieces and one of 66676, and for
  // 262145 then 400000, one full piece and one of 337855.
  const struct {
    const char* name;
    std::size_t already;  // bytes in the file before the digest starts
    std::size_t piece;    // then appended in pieces of this size
  } cases[] = {
      {"all there from the start", 1000000, 1},
      {"appended in uneven pieces", 0, 77777},
      {"a prefix, then single large pieces", 262145, 400000},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "payload", million.substr(0, c.already));
    const auto fd = open_rw(dir / "payload");
    ASSERT_GE(fd.get(), 0);
    FileDigest digest(fd.get());
    // The totals passed to advance only grow, each equal to the bytes now in the file.
    digest.advance(c.already);
    std::size_t written = c.already;
    while (written < million.size()) {
      const std::string piece = million.substr(written, c.piece);
      ASSERT_TRUE(support::write_all(fd.get(), piece));
      written += piece.size();
      digest.advance(written);
    }
    // All three cases expect the same digest, so how the bytes arrived must not change it.
    EXPECT_EQ(digest.finish(written),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  }
}

TEST(FileDigest, DigestsAnEmptyFileAndNamesAFailedRead) {
  TempDir dir;
  write_file(dir / "empty", "");
  write_file(dir / "short", std::string(500, 'x'));
  std::filesystem::create_directory(dir / "folder");
  // finish is given a length: a file shorter than that fails to fill the buffer, and a directory
  // fails the read with the system's message and code.
  const struct {
    const char* name;
    std::filesystem::path path;
    int flags;
    std::uint64_t length;
    Result<std::string> digest;
  } cases[] = {
      {"empty", dir / "empty", O_RDWR, 0,
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"shorter than was written", dir / "short", O_RDWR, 1000,
       fail("read for hash: failed to fill whole buffer")},
      {"a directory", dir / "folder", O_RDONLY, 10,
       fail("read for hash: Is a directory (os error 21)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory can only be opened read-only, hence a flags field per case.
    const support::UniqueFd fd(::open(c.path.c_str(), c.flags | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    FileDigest digest(fd.get());
    EXPECT_EQ(digest.finish(c.length), c.digest);
  }
}

// Without a thread of its own the digest is worked out by finish(), from the same bytes.
TEST(FileDigest, ARefusedWorkerThreadLeavesTheHashingToFinish) {
  TempDir dir;
  for (const auto fault :
       {support::ThreadStartFault::no_memory, support::ThreadStartFault::no_thread}) {
    SCOPED_TRACE(fault == support::ThreadStartFault::no_memory ? "no memory" : "no thread");
    write_file(dir / "payload", "");
    // Runs in a child process and compares the string it returns, the digest or a message naming
    // what went wrong.
    EXPECT_EQ(testing::in_child([&]() -> std::string {
                const auto fd = open_rw(dir / "payload");
                support::RefusedThreadStarts refused(1, fault);
                FileDigest digest(fd.get());
                // pending being zero shows the constructor tried to start its thread and was
                // refused.
                if (refused.pending() != 0) return "no start was tried";
                const std::string million(1000000, 'a');
                // Pieces of 300000 give totals 300000, 600000, 900000 and 1000000; the min caps
                // the last one at the file's size.
                for (std::size_t at = 0; at < million.size(); at += 300000) {
                  if (!support::write_all(fd.get(), million.substr(at, 300000))) return "no write";
                  digest.advance(std::min(at + 300000, million.size()));
                }
                auto hex = digest.finish(million.size());
                return hex ? *hex : hex.error();
              }),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  }
}

}  // namespace
}  // namespace vornhold::download
