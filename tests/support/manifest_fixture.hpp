// Test fixtures for release manifests: a valid manifest to start from, its JSON document,
// signatures made by the real minisign tool with a key pair made for the test, and a loopback
// distribution server that publishes signed manifests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "manifest/fetch.hpp"
#include "manifest/manifest.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::testing {

// A 64-character lowercase hexadecimal digest; `fill` picks the repeated digit.
std::string hex_digest(char fill = 'a');

// A manifest that passes validation, with one "linux-x86_64" entry in each of its three sections.
manifest::Manifest valid_manifest();

// The manifest as a JSON document in object form (an absent runtime section is left out).
std::string manifest_json(const manifest::Manifest& manifest);

struct SignOptions {
  std::string trusted_comment = "timestamp:1797387405\tfile:manifest.json";
  bool legacy = false;  // the old format that signs the raw bytes instead of their digest
};

// A passwordless minisign key pair: a fresh one made with `minisign -G` and kept in its own
// temporary directory, or an existing one read from the two files that `minisign -G` wrote.
class MinisignKey {
 public:
  MinisignKey();
  // The files are only read; signing works in a temporary directory of its own.
  MinisignKey(const std::filesystem::path& public_key_file,
              const std::filesystem::path& secret_key_file);
  // The public key in its one-line base64 text form.
  const std::string& public_key() const { return public_key_; }
  // The signature file text that `minisign -S` writes for these bytes.
  std::string sign(std::string_view bytes, const SignOptions& options = {}) const;

 private:
  TempDir dir_;
  std::filesystem::path secret_key_;
  std::string public_key_;
};

// Serves "/manifest/manifest.json" and its ".minisig" on loopback, and while it lives points
// VORNHOLD_MANIFEST_URL at it, so every fetch of the launcher goes there.
class ManifestServer {
 public:
  ManifestServer();                           // plain HTTP
  explicit ManifestServer(const TestCa& ca);  // HTTPS with a certificate that `ca` issued

  HttpServer& http() const { return *server_; }
  const MinisignKey& key() const { return key_; }
  std::string manifest_url() const { return server_->url("/manifest/manifest.json"); }

  // Serves the document with a signature of it made with key(), or with the given signature.
  void publish(const std::string& document);
  void publish(const std::string& document, const std::string& signature);
  void publish(const manifest::Manifest& manifest) { publish(manifest_json(manifest)); }

  // Trusts key() (and the CA's roots over HTTPS), with a total time-out short enough for tests.
  manifest::FetchSettings settings() const;

 private:
  std::unique_ptr<HttpServer> server_;
  std::string ca_pem_;
  MinisignKey key_;
  EnvVar url_;
};

}  // namespace vornhold::testing
