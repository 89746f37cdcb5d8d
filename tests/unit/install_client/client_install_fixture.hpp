// A data directory of the test's own with an installed client to replace, archives made by the
// test, and a one-text picture of what an install left behind, so cases compare as strings.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "install/client_install.hpp"
#include "support/data_dir_fixture.hpp"
#include "support/fs.hpp"
#include "support/zip_fixture.hpp"

namespace vornhold::testing {

// Entries named as given, each holding its own name as data; names ending in "/" are folders.
inline std::vector<ZipFixtureEntry> entries_named(const std::vector<std::string>& names) {
  std::vector<ZipFixtureEntry> entries;
  for (const auto& name : names)
    entries.push_back({.name = name, .data = name.ends_with('/') ? "" : name});
  return entries;
}

// "none" for a missing directory, else its entries below it in order, folders ending in "/".
inline std::string tree_text(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(dir, ec))) return "none";
  std::set<std::string> names;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir))
    names.insert(item.path().lexically_relative(dir).string() + (item.is_directory() ? "/" : ""));
  std::string text = "[";
  for (const auto& name : names) text += (text.size() > 1 ? " " : "") + name;
  return text + "]";
}

class ClientInstallTest : public DataDirTest {
 protected:
  ClientInstallTest() : saved_mask_(::umask(022)) {}
  ~ClientInstallTest() override { ::umask(saved_mask_); }

  // Evaluated at each call: a forked child works under its own process id.
  static std::string pid() { return std::to_string(::getpid()); }
  std::filesystem::path staging() const { return data() / ("client.staging-" + pid()); }
  std::filesystem::path backup() const { return data() / ("client.backup-" + pid()); }
  std::filesystem::path archive() const { return root() / "client.zip"; }

  // The client that an install replaces: one file of its own and its version file.
  void install_old_client() const {
    write_file(client() / "old.exe", "old");
    write_file(client() / "version.txt", "0.9.0\n");
  }

  Result<void> install(const std::string& executable) const {
    manifest::Manifest manifest;
    manifest.client.version = "1.2.3";
    manifest::ClientPayload payload;
    payload.executable = executable;
    const support::UniqueFd file(::open(archive().c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return fail("test could not open " + archive().string());
    return install::install_client_archive(file.get(), manifest, payload, "linux-x86_64");
  }

  Result<void> install(const std::vector<ZipFixtureEntry>& entries,
                       const std::string& executable) const {
    write_zip(archive(), entries);
    return install(executable);
  }

  // The outcome's message (paths below the data directory shown from "{staging}" or "{data}")
  // and the three directories the install works with.
  std::string outcome(const Result<void>& result) const {
    std::string message = result ? "(success)" : result.error();
    for (const auto& [path, name] :
         {std::pair{staging().string(), "{staging}"}, std::pair{data().string(), "{data}"}}) {
      for (auto at = message.find(path); at != std::string::npos; at = message.find(path))
        message.replace(at, path.size(), name);
    }
    return message + "\nclient: " + tree_text(client()) + "\nstaging: " + tree_text(staging()) +
           "\nbackup: " + tree_text(backup());
  }

 private:
  mode_t saved_mask_;
};

}  // namespace vornhold::testing
