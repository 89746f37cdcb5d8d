/*
 * Checks the download file names built for each payload kind and the downloads directory made
 * under the data directory. Each names function joins a payload word, the platform and the version
 * into a final path, with a .partial path beside it, and must refuse any version that would step
 * out of the file name.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "download/downloads_dir.hpp"
#include "download/payload_names.hpp"
#include "support/data_dir_fixture.hpp"

namespace vornhold::download {
namespace {

using Names = std::function<Result<DownloadNames>(const std::filesystem::path&, std::string_view)>;

struct NameCase {
  const char* payload;
  Names names;
  std::string final_name;
};

// One row per payload kind: version 1.4.0 must give this final file name in the given directory.
const NameCase name_cases[] = {
    {"client", client_download_names, "client-linux-x86_64-1.4.0.zip"},
    {"runtime", runtime_download_names, "runtime-linux-x86_64-1.4.0.tar.gz"},
    {"launcher", launcher_download_names, "launcher-linux-x86_64-1.4.0-setup.AppImage"},
};

TEST(DownloadNames, JoinThePlatformAndTheVersionInTheDownloadsDirectory) {
  const std::filesystem::path dir = "/data/downloads";
  for (const auto& c : name_cases) {
    auto names = c.names(dir, "1.4.0");
    ASSERT_TRUE(names) << c.payload;
    EXPECT_EQ(names->final, dir / c.final_name);
    // The partial path sits in the same directory as the final one, with .partial added to its
    // name.
    EXPECT_EQ(names->partial, dir / (c.final_name + ".partial"));
  }
}

TEST(DownloadNames, KeepTheVersionExactlyAsWritten) {
  // Plus signs and doubled dots are kept exactly as written, unlike the slash and NUL refused
  // below.
  auto names = launcher_download_names("/d", "v0.2.0+Build..1");
  ASSERT_TRUE(names);
  EXPECT_EQ(names->final.filename(), "launcher-linux-x86_64-v0.2.0+Build..1-setup.AppImage");
}

TEST(DownloadNames, RefuseAVersionThatLeavesTheFileName) {
  const struct {
    std::string version;
    std::string message;
  } refusals[] = {
      {"../1.0", R"(version "../1.0" cannot be used in a download file name)"},
      {"1.0/", R"(version "1.0/" cannot be used in a download file name)"},
      {std::string("1.0\0evil", 8),
       R"(version "1.0\0evil" cannot be used in a download file name)"},
  };
  // The NUL case is built with an explicit length of 8 so the bytes after the NUL are kept; the
  // message must show that byte escaped as \0.
  for (const auto& c : name_cases)
    for (const auto& refusal : refusals)
      EXPECT_EQ(c.names("/d", refusal.version), fail(refusal.message)) << c.payload;
}

class DownloadsDirTest : public testing::DataDirTest {};

TEST_F(DownloadsDirTest, IsCreatedInTheDataDirectory) {
  EXPECT_EQ(downloads_dir(), data() / "downloads");
  EXPECT_TRUE(std::filesystem::is_directory(data() / "downloads"));
  EXPECT_EQ(downloads_dir(), data() / "downloads");  // already there: still fine
}

TEST_F(DownloadsDirTest, ReportsAFailureToCreateIt) {
  // A file already at the downloads path makes creating the directory fail with EEXIST, reported
  // with its code 17.
  testing::write_file(data() / "downloads", "not a directory");
  EXPECT_EQ(downloads_dir(), fail("create downloads dir: File exists (os error 17)"));
}

}  // namespace
}  // namespace vornhold::download
