// A staging directory to extract into, a fixed file-creation mask, and a readable picture of
// what an extraction left behind.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "install/zip_extract.hpp"
#include "support/fs.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_listing.hpp"
#include "support/zip_fixture.hpp"

namespace vornhold::testing {

// The failure's message, so that a success shows up plainly in a comparison.
inline std::string message_of(const Result<void>& result) {
  return result ? "(success)" : result.error();
}

// The archive at `path`, opened as the install opens it and handed to the extraction.
inline Result<void> extract_zip_at(const std::filesystem::path& path,
                                   const std::filesystem::path& destination) {
  const support::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return fail("test could not open " + path.string());
  return install::extract_zip(file.get(), destination);
}

template <class Base = ::testing::Test>
class ExtractionTest : public Base {
 protected:
  ExtractionTest() : saved_mask_(::umask(022)) { std::filesystem::create_directory(destination()); }
  ~ExtractionTest() override { ::umask(saved_mask_); }

  std::filesystem::path archive() const { return dir_ / "client.zip"; }
  std::filesystem::path destination() const { return dir_ / "staging"; }
  std::string destination_text() const { return destination().string(); }

  Result<void> extract() { return extract_zip_at(archive(), destination()); }
  Result<void> extract(const std::vector<ZipFixtureEntry>& entries) {
    write_zip(archive(), entries);
    return extract();
  }

  TempDir dir_;

 private:
  mode_t saved_mask_;
};

}  // namespace vornhold::testing
