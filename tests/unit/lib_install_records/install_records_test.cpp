/*
 * Tests the two record files in the client directory. install.json is read into an InstallMeta by
 * read_install_meta and written by install_meta_text. version.txt is read by
 * read_installed_version and written by version_file_text. Reads yield nullopt instead of an error
 * for a missing file, a directory in its place, malformed or non-UTF-8 text, a wrong shape, or a
 * file over 1 MiB. An install.json executable path that leaves the tree voids the whole record,
 * while a runtime_dir path that does so becomes nullopt alone. Written forms are compared byte for
 * byte and must read back equal.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "lib/install_meta.hpp"
#include "lib/version_file.hpp"
#include "support/data_dir_fixture.hpp"

namespace vornhold::lib {
namespace {

using testing::read_file;
using testing::write_file;
namespace stdfs = std::filesystem;

class InstallMetaTest : public testing::DataDirTest {};

TEST_F(InstallMetaTest, ReadsTheObjectFormOnly) {
  // Members in order: version, executable, platform and the optional runtime_dir, as the JSON
  // cases below match them.
  const InstallMeta plain{"1.0.0", "bin/Game.exe", "linux-x86_64", std::nullopt};
  InstallMeta with_runtime = plain;
  with_runtime.runtime_dir = "proton-9.0";
  // Absent and null runtime_dir read the same. Member order and unknown members do not matter. A
  // duplicate member, a wrong type, trailing text after the object, or the array form rejects the
  // whole record.
  struct Case {
    const char* name;
    std::string content;
    std::optional<InstallMeta> expected;
  } cases[] = {
      {"all members",
       R"({"version":"1.0.0","executable":"bin/Game.exe","platform":"linux-x86_64",)"
       R"("runtime_dir":"proton-9.0"})",
       with_runtime},
      {"runtime_dir absent",
       R"({"version":"1.0.0","executable":"bin/Game.exe","platform":"linux-x86_64"})", plain},
      {"runtime_dir null",
       R"({"version":"1.0.0","executable":"bin/Game.exe","platform":"linux-x86_64",)"
       R"("runtime_dir":null})",
       plain},
      {"any order, other members, white space",
       " \r\n{\"extra\":{\"x\":[1,2]},\"platform\":\"linux-x86_64\",\"executable\":\"bin/"
       "Game.exe\","
       "\"version\":\"1.0.0\"}\n\t",
       plain},
      {"version missing", R"({"executable":"bin/Game.exe","platform":"linux-x86_64"})",
       std::nullopt},
      {"duplicate member",
       R"({"version":"1.0.0","version":"1.0.1","executable":"bin/Game.exe","platform":"x"})",
       std::nullopt},
      {"version not a string",
       R"({"version":1,"executable":"bin/Game.exe","platform":"linux-x86_64"})", std::nullopt},
      {"runtime_dir not a string",
       R"({"version":"1.0.0","executable":"bin/Game.exe","platform":"linux-x86_64",)"
       R"("runtime_dir":7})",
       std::nullopt},
      {"something after the object",
       R"({"version":"1.0.0","executable":"bin/Game.exe","platform":"linux-x86_64"} {})",
       std::nullopt},
      {"array form", R"(["1.0.0","bin/Game.exe","linux-x86_64",null])", std::nullopt},
      {"malformed", R"({"version":"1.0.0",)", std::nullopt},
      {"not UTF-8",
       "{\"version\":\"1.0\xff\",\"executable\":\"bin/Game.exe\",\"platform\":\"linux-x86_64\"}",
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Every case overwrites the same file, so nothing from an earlier case remains.
    write_file(client() / "install.json", c.content);
    EXPECT_EQ(read_install_meta(), c.expected) << c.name;
  }
}

// The record is a file anyone could have edited; its paths are joined to the launcher's tree.
TEST_F(InstallMetaTest, PathsThatLeaveTheTreeCountAsMissing) {
  auto record = [](const std::string& executable, const std::string& runtime_dir) {
    return "{\"version\":\"1\",\"executable\":\"" + executable +
           "\",\"platform\":\"linux-x86_64\",\"runtime_dir\":\"" + runtime_dir + "\"}";
  };
  // Any ".." part is rejected, even one that would stay inside the tree, such as "bin//../x"
  // resolving to "x". Parts such as "..x" or "..." are plain names and are kept verbatim.
  struct Case {
    std::string path;                 // as written in the JSON text
    std::optional<std::string> read;  // as read back; none: counts as missing
  } cases[] = {
      {"bin/Game.exe", "bin/Game.exe"},
      {"./bin/..x/...", "./bin/..x/..."},
      {"Game..exe", "Game..exe"},
      {"/usr/bin/Game.exe", std::nullopt},
      {"/", std::nullopt},
      {"..", std::nullopt},
      {"../Game.exe", std::nullopt},
      {"bin/../../Game.exe", std::nullopt},
      {"bin/..", std::nullopt},
      {"bin//../x", std::nullopt},
      {"bin\\u0000/Game.exe", std::nullopt},
      {"..\\u0000x", std::nullopt},
  };
  // Each path is tried in both fields. As the executable, a bad path drops the whole record. As
  // runtime_dir, only that field becomes nullopt, and the record still reads with executable
  // "Game.exe".
  for (const auto& c : cases) {
    write_file(client() / "install.json", record(c.path, "proton-9.0"));
    auto as_executable = read_install_meta();
    if (c.read) {
      ASSERT_TRUE(as_executable) << c.path;
      EXPECT_EQ(as_executable->executable, *c.read);
    } else {
      EXPECT_EQ(as_executable, std::nullopt) << c.path;
    }

    write_file(client() / "install.json", record("Game.exe", c.path));
    auto as_runtime = read_install_meta();
    ASSERT_TRUE(as_runtime) << c.path;
    EXPECT_EQ(as_runtime->executable, "Game.exe");
    EXPECT_EQ(as_runtime->runtime_dir, c.read) << c.path;
  }
}

TEST_F(InstallMetaTest, MissingOrUnreadableFileIsNoRecord) {
  EXPECT_EQ(read_install_meta(), std::nullopt);
  EXPECT_TRUE(stdfs::is_directory(client()));
  // A directory standing in place of the file makes the read fail, which still counts as no
  // record.
  stdfs::create_directory(client() / "install.json");
  EXPECT_EQ(read_install_meta(), std::nullopt);
}

// The text uses two-space indentation and a fixed member order, with runtime_dir written as null
// when absent. Quotes, backslashes and newlines are escaped, while non-ASCII UTF-8 bytes are
// written raw.
TEST_F(InstallMetaTest, WrittenFormIsExactAndReadsBack) {
  struct Case {
    InstallMeta meta;
    const char* text;
  } cases[] = {
      {{"1.0.0", "bin/Game.exe", "linux-x86_64", std::nullopt},
       "{\n  \"version\": \"1.0.0\",\n  \"executable\": \"bin/Game.exe\",\n"
       "  \"platform\": \"linux-x86_64\",\n  \"runtime_dir\": null\n}"},
      {{"2.0.0-\"rc\"\\1", "Spiel/caf\xc3\xa9\n.exe", "linux-x86_64", "proton-9.0"},
       "{\n  \"version\": \"2.0.0-\\\"rc\\\"\\\\1\",\n  \"executable\": "
       "\"Spiel/caf\xc3\xa9\\n.exe\",\n"
       "  \"platform\": \"linux-x86_64\",\n  \"runtime_dir\": \"proton-9.0\"\n}"},
  };
  for (const auto& c : cases) {
    std::string text = install_meta_text(c.meta);
    EXPECT_EQ(text, c.text);
    write_file(client() / "install.json", text);
    EXPECT_EQ(read_install_meta(), c.meta);
  }
}

class VersionFileTest : public testing::DataDirTest {};

// Blanks around the version are trimmed, including CR and non-ASCII UTF-8 blanks. Empty or
// blank-only text and invalid UTF-8 give nullopt.
TEST_F(VersionFileTest, ReadsTheTrimmedVersion) {
  struct Case {
    std::string content;
    std::optional<std::string> expected;
  } cases[] = {
      {"1.2.3\n", "1.2.3"}, {"1.2.3\r\n", "1.2.3"}, {" \t2.0.0-rc.1 \xe2\x80\x83\n", "2.0.0-rc.1"},
      {"\n", std::nullopt}, {"", std::nullopt},     {"1.2\xff\n", std::nullopt},
  };
  for (const auto& c : cases) {
    write_file(client() / "version.txt", c.content);
    EXPECT_EQ(read_installed_version(), c.expected) << c.content;
  }
}

TEST_F(VersionFileTest, MissingOrUnreadableFileIsNoVersion) {
  EXPECT_EQ(read_installed_version(), std::nullopt);
  EXPECT_TRUE(stdfs::is_directory(client()));
  stdfs::create_directory(client() / "version.txt");
  EXPECT_EQ(read_installed_version(), std::nullopt);
}

TEST_F(VersionFileTest, WrittenFormReadsBack) {
  // The written form is the version followed by exactly one "\n".
  EXPECT_EQ(version_file_text("1.4.0"), "1.4.0\n");
  write_file(client() / "version.txt", version_file_text("1.4.0"));
  EXPECT_EQ(read_installed_version(), "1.4.0");
}

// A record is read up to 1 MiB; a larger file, however well-formed, counts as unreadable, so a
// planted giant costs no more than that to refuse.
TEST(RecordFiles, APastOneMiBIsUnreadable) {
  testing::TempDir tmp;
  testing::EnvVar data("VORNHOLD_DATA_DIR", tmp.path().string());
  const std::string record =
      R"({"version":"1.0.0","executable":"Game.exe","platform":"linux-x86_64"})";
  // Exactly 1 MiB must still be readable and one byte more must not, for both files.
  const std::size_t limit = 1024 * 1024;
  // White space after the value is allowed, so only the size tells the padded files apart.
  auto padded = [](const std::string& text, std::size_t size) {
    return text + std::string(size - text.size(), ' ');
  };
  for (std::size_t size : {limit, limit + 1}) {
    SCOPED_TRACE(size);
    // Spaces keep the padded text valid for both readers, so only the size decides the outcome.
    write_file(tmp / "client" / "install.json", padded(record, size));
    write_file(tmp / "client" / "version.txt", padded("1.0.0\n", size));
    const bool readable = size == limit;
    EXPECT_EQ(read_install_meta().has_value(), readable);
    EXPECT_EQ(read_installed_version(),
              readable ? std::optional<std::string>("1.0.0") : std::nullopt);
  }
}

}  // namespace
}  // namespace vornhold::lib
