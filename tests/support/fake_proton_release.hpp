// A release for whole-path tests: a client zip and a Proton runtime tarball (holding the stand-in
// proton) made by the test, served by a loopback server together with a signed manifest that
// names them with their real sizes and digests.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "manifest/manifest.hpp"
#include "support/manifest_fixture.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::testing {

// Relative path → content of every regular file in a tree.
using TreeFiles = std::map<std::string, std::string>;

struct ClientBuild {
  std::string version = "1.4.0";
  std::string top_folder = "Vornhold";  // the archive's one top folder, hoisted on install
  int bulk_files = 0;                   // extra files under assets/bulk, to lengthen an install
  std::size_t zero_mib = 0;             // a file of that many MiB of zeros: slow to extract only
};

struct RuntimeBuild {
  std::string version = "9.0-1";
  std::string install_dir = "proton-9";
  std::optional<std::string> top_folder;  // the archive's top folder; install_dir by default
  int bulk_files = 0;                     // extra files under files/bulk
  std::size_t zero_mib = 0;               // as for the client
  // Symbolic links put into the archive: path from the archive's root → stored target.
  std::map<std::string, std::string> links;
};

// What an installed tree of the build holds, without the launcher's own record files.
TreeFiles client_files(const ClientBuild& build);
TreeFiles runtime_files(const RuntimeBuild& build);

// The regular files below `dir`, less the names in `skip` at its top.
TreeFiles files_below(const std::filesystem::path& dir, const std::set<std::string>& skip = {});

class ReleaseServer {
 public:
  ReleaseServer();

  // Makes both archives, serves them, and returns a manifest naming them (not yet published).
  manifest::Manifest build(const ClientBuild& client, const RuntimeBuild& runtime);
  // build() and publish the manifest.
  manifest::Manifest publish(const ClientBuild& client, const RuntimeBuild& runtime);
  void publish(const manifest::Manifest& manifest) { manifests_.publish(manifest); }

  // Archive bodies go out in small pieces with a pause between, so an install can be caught
  // in the middle of its download.
  void throttle(std::chrono::milliseconds pause) { pause_ = pause; }

  manifest::FetchSettings settings() const { return manifests_.settings(); }
  HttpServer& http() const { return manifests_.http(); }
  // GET requests for paths starting with `prefix` ("/client", "/runtime", "/manifest").
  std::size_t requests_for(const std::string& prefix) const;

 private:
  void serve(const std::string& path, std::string body);

  TempDir dir_;
  ManifestServer manifests_;
  std::chrono::milliseconds pause_{0};
};

}  // namespace vornhold::testing
