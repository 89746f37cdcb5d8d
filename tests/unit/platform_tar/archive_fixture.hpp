// Runtime archives made by the test with Python's tarfile and gzip modules (tar_fixture.py),
// a staging directory to extract into beside an "outside" directory that must stay untouched,
// a readable picture of what an extraction left behind, and the peak memory of an extraction.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "platform/linux/runtime_archive.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_listing.hpp"

namespace vornhold::testing {

namespace fs = std::filesystem;

inline std::string message_of(const Result<void>& result) {
  return result ? "(success)" : result.error();
}

inline mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

class RuntimeArchiveTest : public ::testing::Test {
 protected:
  RuntimeArchiveTest() : saved_mask_(::umask(022)) {
    fs::create_directory(staging());
    fs::create_directory(outside());
    write_file(outside() / "keep", "outside");
  }
  ~RuntimeArchiveTest() override { ::umask(saved_mask_); }

  fs::path archive() const { return dir_ / "runtime.tar.gz"; }
  fs::path staging() const { return dir_ / "staging"; }
  fs::path outside() const { return dir_ / "outside"; }
  std::string staging_text() const { return staging().string(); }

  // Runs the Python body (see tar_fixture.py) that writes the archives.
  void make(std::string_view body) {
    const std::string command = "python3 '" VORNHOLD_SOURCE_DIR
                                "/tests/unit/platform_tar/tar_fixture.py' '" +
                                archive().string() + "'";
    FILE* python = ::popen(command.c_str(), "w");
    ASSERT_NE(python, nullptr);
    std::fwrite(body.data(), 1, body.size(), python);
    ASSERT_EQ(::pclose(python), 0) << body;
  }

  // Extracts the archive saved with `suffix` into a fresh staging directory.
  Result<void> extract(const std::string& suffix = "") {
    std::error_code ignored;
    fs::remove_all(staging(), ignored);
    fs::create_directory(staging());
    auto file = platform::open_runtime_tarball(archive().string() + suffix);
    if (!file) return fail(file.error());
    return platform::extract_runtime_tarball(file->get(), staging());
  }
  Result<void> make_and_extract(std::string_view body) {
    make(body);
    return extract();
  }

  struct ChildExtraction {
    long peak_kib = 0;  // the child's peak resident memory
    std::string outcome;
  };
  // Extracts the archive saved with `suffix` into a fresh staging directory in a child process
  // of its own (peak_extract.cpp), so that the peak memory is that of the extraction alone.
  ChildExtraction extract_in_child(const std::string& suffix) {
    std::error_code ignored;
    fs::remove_all(staging(), ignored);
    fs::create_directory(staging());
    const std::string command = "'" VORNHOLD_TAR_PEAK_EXTRACT "' '" + archive().string() + suffix +
                                "' '" + staging().string() + "'";
    ChildExtraction result;
    FILE* child = ::popen(command.c_str(), "r");
    EXPECT_NE(child, nullptr);
    if (child == nullptr) return result;
    std::string output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, child)) > 0;)
      output.append(buffer, got);
    EXPECT_EQ(::pclose(child), 0) << output;
    const std::size_t space = output.find(' ');
    if (space == std::string::npos) return result;
    result.peak_kib = std::stol(output.substr(0, space));
    result.outcome = output.substr(space + 1);
    return result;
  }

  std::set<std::string> staged() const { return tree_below(staging()); }
  void expect_outside_untouched() const {
    EXPECT_EQ(tree_below(outside()), std::set<std::string>{"keep=outside"});
  }

  TempDir dir_;

 private:
  mode_t saved_mask_;
};

}  // namespace vornhold::testing
