/*
 * Builds a release from generated file trees. Client files are packed into a zip under one top
 * folder. Runtime files are laid out on disk with their links and an executable proton, then
 * packed by the system tar tool. Both archives are served from the ManifestServer's HTTP server.
 * build returns a manifest carrying each archive's URL, SHA-256 and size, and publish hands it to
 * the manifest server. throttle must come before build, because serve copies pause_ into each
 * route when that route is added.
 */
#include "support/fake_proton_release.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "support/fake_proton.hpp"
#include "support/sha256.hpp"
#include "support/zip_fixture.hpp"

namespace vornhold::testing {

namespace fs = std::filesystem;

namespace {

// Bytes that do not compress, so that a bulky archive stays bulky on the wire.
std::string noise(std::uint32_t seed, std::size_t size) {
  std::string bytes(size, '\0');
  // The seed is scrambled before the generator steps, so neighbouring seeds give unrelated bytes.
  // The same seed always gives the same bytes, so installed trees can be compared with
  // client_files() and runtime_files().
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

void write_tree(const fs::path& root, const TreeFiles& files) {
  for (const auto& [relative, content] : files) write_file(root / relative, content);
}

std::string sha256_hex(const std::string& bytes) {
  support::Sha256 digest;
  digest.update(bytes);
  return support::to_hex(digest.finish());
}

}  // namespace

TreeFiles client_files(const ClientBuild& build) {
  TreeFiles files{{"Vornhold.exe", "MZ client " + build.version},
                  {"assets/data.bin", "assets of " + build.version}};
  for (int i = 0; i < build.bulk_files; ++i)
    files["assets/bulk/" + std::to_string(i) + ".bin"] = noise(i, 2048);
  // Shifting by 20 turns MiB into bytes: 3 gives 3 145 728 zeros.
  if (build.zero_mib > 0) files["assets/zeros.bin"] = std::string(build.zero_mib << 20, '\0');
  return files;
}

TreeFiles runtime_files(const RuntimeBuild& build) {
  TreeFiles files{{"proton", fake_proton_script()}, {"files/version", "runtime " + build.version}};
  for (int i = 0; i < build.bulk_files; ++i)
    files["files/bulk/" + std::to_string(i)] = noise(i + 1'000'000, 2048);
  if (build.zero_mib > 0) files["files/zeros.bin"] = std::string(build.zero_mib << 20, '\0');
  return files;
}

TreeFiles files_below(const fs::path& dir, const std::set<std::string>& skip) {
  TreeFiles files;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = it->path().lexically_relative(dir).string();
    // skip is compared only against entries at the top level, so a nested file with a skipped name
    // is still kept. Only entries whose status is a regular file are read.
    if (it.depth() == 0 && skip.contains(relative)) continue;
    if (it->is_regular_file()) files[relative] = read_file(it->path());
  }
  return files;
}

ReleaseServer::ReleaseServer() = default;

void ReleaseServer::serve(const std::string& path, std::string body) {
  // The body is held once in a shared pointer that both lambdas share, and pause is captured by
  // value as the route is added.
  auto shared = std::make_shared<const std::string>(std::move(body));
  HttpServer* server = &manifests_.http();
  const std::chrono::milliseconds pause = pause_;
  manifests_.http().get(
      path, [shared, server, pause](const httplib::Request&, httplib::Response& res) {
        if (pause.count() == 0) {
          res.set_content(*shared, "application/octet-stream");
          return;
        }
        res.set_content_provider(shared->size(), "application/octet-stream",
                                 [shared, server, pause](std::size_t offset, std::size_t length,
                                                         httplib::DataSink& sink) {
                                   // Each provider call writes at most 4096 bytes, then waits out
                                   // the pause or until the server stops. A 10 000-byte body goes
                                   // out as 4096, 4096 and 1808 bytes, with httplib calling again
                                   // at the advanced offset until the size is reached.
                                   const std::size_t piece = std::min<std::size_t>(length, 4096);
                                   sink.write(shared->data() + offset, piece);
                                   server->hold(pause);
                                   return true;
                                 });
      });
}

manifest::Manifest ReleaseServer::build(const ClientBuild& client, const RuntimeBuild& runtime) {
  // The client zip: one top folder, hoisted away on install.
  std::vector<ZipFixtureEntry> entries;
  for (const auto& [relative, content] : client_files(client))
    entries.push_back({.name = client.top_folder + "/" + relative, .data = content});
  const fs::path zip = dir_ / ("client-" + client.version + ".zip");
  write_zip(zip, entries);

  // The runtime tarball, made by the tar tool from a tree on disk.
  const std::string top = runtime.top_folder.value_or(runtime.install_dir);
  const fs::path source = dir_ / ("runtime-src-" + runtime.version);
  // Clearing the source tree first keeps files from an earlier build of the same version out of
  // the tarball.
  fs::remove_all(source);
  write_tree(source / top, runtime_files(runtime));
  ::chmod((source / top / "proton").c_str(), 0755);
  // Links are made after the files, so removing the path first lets a link replace a generated
  // file of the same name.
  for (const auto& [relative, target] : runtime.links) {
    fs::create_directories((source / relative).parent_path());
    fs::remove(source / relative);
    fs::create_symlink(target, source / relative);
  }
  const fs::path tarball = dir_ / ("runtime-" + runtime.version + ".tar.gz");
  // The archive holds every top-level entry of the source tree, taken from a sorted set. Links
  // made outside the top folder are therefore packed as well.
  std::string command = "tar -C '" + source.string() + "' -czf '" + tarball.string() + "'";
  std::set<std::string> tops;
  for (const auto& item : fs::directory_iterator(source)) tops.insert(item.path().filename());
  for (const std::string& name : tops) command += " '" + name + "'";
  // std::system returns non-zero when tar fails or the shell cannot run it.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("tar failed: " + command);

  manifest::Manifest m = valid_manifest();
  const std::string zip_bytes = read_file(zip);
  const std::string tar_bytes = read_file(tarball);
  const std::string client_path = "/client/" + client.version + ".zip";
  const std::string runtime_path = "/runtime/" + runtime.version + ".tar.gz";
  serve(client_path, zip_bytes);
  serve(runtime_path, tar_bytes);
  m.client.version = client.version;
  // The size and digest are taken from the exact bytes being served. The last field names
  // Vornhold.exe for the client, and install_dir for the runtime below.
  m.client.platforms["linux-x86_64"] = {http().url(client_path), sha256_hex(zip_bytes),
                                        zip_bytes.size(), "Vornhold.exe"};
  m.runtime->version = runtime.version;
  m.runtime->platforms["linux-x86_64"] = {http().url(runtime_path), sha256_hex(tar_bytes),
                                          tar_bytes.size(), runtime.install_dir};
  return m;
}

manifest::Manifest ReleaseServer::publish(const ClientBuild& client, const RuntimeBuild& runtime) {
  manifest::Manifest m = build(client, runtime);
  publish(m);
  return m;
}

std::size_t ReleaseServer::requests_for(const std::string& prefix) const {
  std::size_t count = 0;
  for (const SeenRequest& request : http().requests())
    count += request.method == "GET" && request.path.starts_with(prefix);
  return count;
}

}  // namespace vornhold::testing
