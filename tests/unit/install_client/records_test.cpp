/*
 * Checks the two records the install keeps in the client directory, version.txt and install.json.
 * The tests cover their exact text after an install, their replacement when the archive carries
 * files at those names, whole-file rewrites, what happens when links or FIFOs sit at the names,
 * and the wording of write failures. write_version_file and write_install_meta are called directly
 * where the install adds nothing to the check. outside() is a file beyond the data directory whose
 * contents show whether any write went through a link.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "client_install_fixture.hpp"
#include "install/disk_steps.hpp"
#include "lib/install_meta.hpp"

namespace vornhold::install {
namespace {

using testing::entries_named;
using testing::read_file;
using testing::write_file;
namespace stdfs = std::filesystem;

// Extends the install fixture with a target file that lies outside the tree and a helper that
// links to it.
class ClientRecordsTest : public testing::ClientInstallTest {
 protected:
  // A file beside the data directory that a planted link points at.
  std::filesystem::path outside() const { return root() / "outside.txt"; }

  // Creates the client directory if needed, then places a symbolic link named `name` in it that
  // points at outside().
  void plant_link(const char* name) const {
    stdfs::create_directories(client());
    stdfs::create_symlink(outside(), client() / name);
  }
};

TEST_F(ClientRecordsTest, InstallWritesTheVersionAndTheRecordExactly) {
  install_old_client();
  // The old client's record names a runtime directory, yet the record written below holds
  // runtime_dir null, so that value is not carried over.
  write_file(client() / "install.json", "{\"runtime_dir\":\"proton-9\"}");
  // The files sit under one top folder, Game. The declared bin/client.exe can only be found once
  // that folder is stripped, as the success shows.
  ASSERT_TRUE(install(entries_named({"Game/bin/client.exe"}), "bin/client.exe"));
  // The version text comes from the fixture's install, not from the archive.
  EXPECT_EQ(read_file(client() / "version.txt"), "1.2.3\n");
  EXPECT_EQ(read_file(client() / "install.json"),
            "{\n"
            "  \"version\": \"1.2.3\",\n"
            "  \"executable\": \"bin/client.exe\",\n"
            "  \"platform\": \"linux-x86_64\",\n"
            "  \"runtime_dir\": null\n"
            "}");
}

// An archive cannot plant a record of its own, at the top or inside a hoisted folder.
TEST_F(ClientRecordsTest, RecordsInTheArchiveAreReplacedByTheLaunchers) {
  // The planted record claims another version and an absolute executable, so any leak of it into
  // the result would be plain.
  const std::string planted = "{\"version\":\"6.6.6\",\"executable\":\"/bin/sh\"}";
  // An empty prefix puts the records at the archive's top, while "Game/" puts them inside the
  // single folder that gets hoisted.
  for (const std::string root : {"", "Game/"}) {
    SCOPED_TRACE(root);
    stdfs::remove_all(data());
    install_old_client();
    ASSERT_TRUE(install({{.name = root + "client.exe", .data = "exe"},
                         {.name = root + "install.json", .data = planted},
                         {.name = root + "version.txt", .data = "6.6.6\n"}},
                        "client.exe"));
    EXPECT_EQ(read_file(client() / "version.txt"), "1.2.3\n");
    // The executable in the record is the one passed to install, not the planted /bin/sh.
    EXPECT_NE(read_file(client() / "install.json").find("\"executable\": \"client.exe\""),
              std::string::npos);
  }
}

// Each writer must truncate: the file first holds 64 bytes, more than either writer produces, so
// any tail left behind would show in the comparison.
TEST_F(ClientRecordsTest, WritersReplaceTheWholeFile) {
  const lib::InstallMeta meta{"2.0", "client.exe", "linux-x86_64", "proton-9"};
  struct Case {
    const char* file;
    std::function<Result<void>()> write;
    std::string expected;
  } cases[] = {
      {"version.txt", [] { return write_version_file("2.0"); }, "2.0\n"},
      {"install.json", [&] { return write_install_meta(meta); },
       "{\n  \"version\": \"2.0\",\n  \"executable\": \"client.exe\",\n"
       "  \"platform\": \"linux-x86_64\",\n  \"runtime_dir\": \"proton-9\"\n}"},
  };
  for (const auto& c : cases) {
    write_file(client() / c.file, std::string(64, 'x'));
    ASSERT_TRUE(c.write()) << c.file;
    EXPECT_EQ(read_file(client() / c.file), c.expected) << c.file;
  }
}

// Each record is made anew: a symbolic link, a FIFO or an earlier file at its name is replaced,
// never written through or waited on. (Hard links: tests/integration/planted_links.)
TEST_F(ClientRecordsTest, WhatIsPlantedAtARecordsNameIsReplaced) {
  // runtime_dir is nullopt, so the record is written with a null there.
  const lib::InstallMeta meta{"2.0", "client.exe", "linux-x86_64", std::nullopt};
  struct Case {
    const char* name;
    std::function<void(const stdfs::path&)> plant;
  } plants[] = {
      {"a link out of the tree",
       [this](const stdfs::path& at) { stdfs::create_symlink(outside(), at); }},
      {"a dangling link",
       [this](const stdfs::path& at) { stdfs::create_symlink(root() / "nowhere", at); }},
      {"a FIFO", [](const stdfs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }},
  };
  // Every planted kind is tried at both record names, each time from an empty data directory with
  // a fresh outside file.
  for (const auto& plant : plants) {
    for (const char* file : {kVersionFileName, kInstallMetaFileName}) {
      SCOPED_TRACE(std::string(plant.name) + " at " + file);
      stdfs::remove_all(data());
      write_file(outside(), "outside");
      stdfs::create_directories(client());
      plant.plant(client() / file);
      auto written = std::string(file) == kVersionFileName ? write_version_file("2.0")
                                                           : write_install_meta(meta);
      ASSERT_TRUE(written) << written.error();
      // symlink_status does not follow links, so a link left at the name fails this check even
      // when its target is a regular file.
      EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(client() / file)));
      // The outside file's unchanged text proves nothing was written through the link.
      EXPECT_EQ(read_file(outside()), "outside");
      // A write that followed the dangling link would have created its target.
      EXPECT_FALSE(stdfs::exists(root() / "nowhere"));
    }
  }
  // The last pass writes the install record over a FIFO, so the file must equal install_meta_text
  // for the same meta.
  EXPECT_EQ(read_file(client() / kInstallMetaFileName), lib::install_meta_text(meta));
}

// Each failure comes with its prefix and the system's text, and the outside file must stay
// untouched.
TEST_F(ClientRecordsTest, WriteFailuresAreReported) {
  const lib::InstallMeta meta{"2.0", "client.exe", "linux-x86_64", std::nullopt};
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<Result<void>()> write;
    std::string expected;
  } cases[] = {
      {"version file is a directory",
       [this] { stdfs::create_directories(client() / "version.txt"); },
       [] { return write_version_file("2.0"); }, "write version: Is a directory (os error 21)"},
      {"install record is a directory",
       [this] { stdfs::create_directories(client() / "install.json"); },
       [&] { return write_install_meta(meta); },
       "write install meta: Is a directory (os error 21)"},
      {"client directory cannot be made", [this] { write_file(client(), "a file"); },
       [&] { return write_install_meta(meta); }, "create client dir: File exists (os error 17)"},
  };
  // The data directory is cleared before each arrangement, so the directory or file planted by one
  // case does not remain for the next.
  for (const auto& c : cases) {
    stdfs::remove_all(data());
    write_file(outside(), "outside");
    // A directory at a record's name, or a file where the client directory should be, makes the
    // write fail.
    c.arrange();
    auto written = c.write();
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error(), c.expected) << c.name;
    EXPECT_EQ(read_file(outside()), "outside") << c.name;
  }
}

}  // namespace
}  // namespace vornhold::install
