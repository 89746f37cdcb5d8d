/*
 * Checks that sha256_file hashes a whole file to lower-case hex, including the empty file and
 * sizes at and around its read buffer, and that its errors name the step that failed.
 */
#include "download/sha256_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.hpp"

namespace vornhold::download {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(Sha256File, GivesTheKnownDigests) {
  const struct {
    std::string content;
    std::string digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Four reads of the digest buffer, the last one short.
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Exactly one full buffer, then a read that finds the end.
      {std::string(262144, '\0'),
       "8a39d2abd3999ab73c34db2476849cddf303ce389b35826850f9a700589b4a90"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // The same path is rewritten for every case, so each hash sees only that case's content.
    write_file(dir / "payload", c.content);
    EXPECT_EQ(sha256_file(dir / "payload"), c.digest) << c.content.size() << " bytes";
  }
}

TEST(Sha256File, NamesTheStepThatFailed) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  // A missing file fails at open and a directory at read, each with the system's message and its
  // code.
  EXPECT_EQ(sha256_file(dir / "missing"),
            fail("open for hash: No such file or directory (os error 2)"));
  EXPECT_EQ(sha256_file(dir / "folder"), fail("read for hash: Is a directory (os error 21)"));
}

}  // namespace
}  // namespace vornhold::download
