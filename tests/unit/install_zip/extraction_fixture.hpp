// A staging directory to extract into, a fixed file-creation mask, and a readable picture of
// what an extraction left behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "install/zip_extract.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_listing.hpp"
#include "support/zip_fixture.hpp"

namespace vornhold::testing {

// The failure's message, so that a success shows up plainly in a comparison.
inline std::string message_of(const Result<void>& result) {
  return result ? "(success)" : result.error();
}

template <class Base = ::testing::Test>
class ExtractionTest : public Base {
 protected:
  ExtractionTest() : saved_mask_(::umask(022)) { std::filesystem::create_directory(destination()); }
  ~ExtractionTest() override { ::umask(saved_mask_); }

  std::filesystem::path archive() const { return dir_ / "client.zip"; }
  std::filesystem::path destination() const { return dir_ / "staging"; }
  std::string destination_text() const { return destination().string(); }

  Result<void> extract() { return install::extract_zip(archive(), destination()); }
  Result<void> extract(const std::vector<ZipFixtureEntry>& entries) {
    write_zip(archive(), entries);
    return extract();
  }

  TempDir dir_;

 private:
  mode_t saved_mask_;
};

}  // namespace vornhold::testing
