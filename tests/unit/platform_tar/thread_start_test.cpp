// The archive is decoded ahead on a thread of its own. When that thread cannot be started, however
// the start fails, the archive is decoded on the extracting thread and unpacks just the same.
#include "support/thread_start.hpp"

#include <gtest/gtest.h>

#include "archive_fixture.hpp"
#include "support/in_child.hpp"

namespace vornhold::testing {
namespace {

using support::RefusedThreadStarts;
using support::ThreadStartFault;

using DecodeAheadStart = RuntimeArchiveTest;

TEST_F(DecodeAheadStart, ARefusedDecoderThreadStillUnpacksTheArchive) {
  make(R"(
import random
rng = random.Random(3)
big = bytes(rng.getrandbits(8) for _ in range(1 << 20)) * 3
t = Tar().dir("proton-9").file("proton-9/files.bin", big).file("proton-9/proton", b"#!/bin/sh\n")
save(gz(t.bytes()))
save(big, ".big")
)");
  const std::string big = read_file(archive().string() + ".big");
  const std::set<std::string> whole = {"proton-9/", "proton-9/files.bin=" + big,
                                       "proton-9/proton=#!/bin/sh\n"};
  for (const auto fault : {ThreadStartFault::no_memory, ThreadStartFault::no_thread}) {
    SCOPED_TRACE(fault == ThreadStartFault::no_memory ? "no memory" : "no thread");
    EXPECT_EQ(in_child([&] {
                RefusedThreadStarts refused(1, fault);
                const std::string outcome = message_of(extract());
                return refused.pending() == 0 ? outcome : "no start was tried";
              }),
              "(success)");
    EXPECT_EQ(tree_summary(staged()), tree_summary(whole));
  }
}

}  // namespace
}  // namespace vornhold::testing
