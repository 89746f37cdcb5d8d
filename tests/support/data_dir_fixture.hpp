// A data directory of the test's own: VORNHOLD_DATA_DIR points into a fresh temporary directory,
// with helpers that lay out an installed client and runtimes the way the installs leave them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace vornhold::testing {

class DataDirTest : public ::testing::Test {
 protected:
  const std::filesystem::path& root() const { return tmp_.path(); }
  std::filesystem::path data() const { return tmp_ / "data"; }
  std::filesystem::path client() const { return data() / "client"; }
  std::filesystem::path runtime() const { return data() / "runtime"; }

  // "install.json" naming `executable`, and that executable as a regular file.
  void install_client(const std::string& executable = "bin/Game.exe",
                      const std::optional<std::string>& runtime_dir = std::nullopt) const {
    std::string recorded = runtime_dir ? "\"" + *runtime_dir + "\"" : "null";
    write_file(client() / "install.json",
               "{\"version\":\"1.0.0\",\"executable\":\"" + executable +
                   "\",\"platform\":\"linux-x86_64\",\"runtime_dir\":" + recorded + "}");
    write_file(client() / executable, "MZ");
  }

  // A runtime directory with a regular `proton` file at its top.
  void install_runtime(const std::string& name) const {
    write_file(runtime() / name / "proton", "#!/bin/sh\n");
  }

 private:
  TempDir tmp_;
  EnvVar data_dir_{"VORNHOLD_DATA_DIR", (tmp_ / "data").string()};
};

}  // namespace vornhold::testing
