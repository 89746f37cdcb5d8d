/*
 * Builds what manifest tests feed the launcher: a known-good Manifest, its JSON text, signatures
 * made by running the real minisign tool, and a loopback server that publishes a document with its
 * signature. manifest_json walks the Manifest section by section, passing each platform's payload
 * through the payload_json overload for its kind. MinisignKey and ManifestServer keep their files
 * in a TempDir and their environment change for their own lifetime, so each instance belongs to
 * one test.
 */
#include "support/manifest_fixture.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <stdexcept>
#include <vector>

#include "support/json/json.hpp"

extern char** environ;

namespace vornhold::testing {
namespace {

using json::Object;
using json::Value;

// Holds the fields shared by all three payload kinds. The overloads below copy this object and
// append their own field after size, so keys come out as url, sha256, size, then the extra one.
Value payload_fields(const auto& p) {
  return Object{{"url", p.url}, {"sha256", p.sha256}, {"size", p.size}};
}

Value payload_json(const manifest::PlatformPayload& p) { return payload_fields(p); }

Value payload_json(const manifest::ClientPayload& p) {
  auto v = *payload_fields(p).object();
  v.emplace_back("executable", p.executable);
  return v;
}

Value payload_json(const manifest::RuntimePayload& p) {
  auto v = *payload_fields(p).object();
  v.emplace_back("install_dir", p.install_dir);
  return v;
}

template <class Section>
Value section_json(const Section& section) {
  Object platforms;
  for (const auto& [key, payload] : section.platforms)
    platforms.emplace_back(key, payload_json(payload));
  return Object{{"version", section.version}, {"platforms", std::move(platforms)}};
}

// Runs a program with its arguments, no shell, all three standard streams on the null device.
void run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = 0;
  // posix_spawnp looks argv[0] up on PATH, and environ passes the test's own environment through
  // unchanged.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args[0] + " " + args[1] + " failed");
}

// The public key file is an untrusted comment line followed by the key line.
std::string public_key_line(const std::filesystem::path& public_key_file) {
  auto text = read_file(public_key_file);
  // find returns npos when there is no newline, and npos + 1 wraps to 0, which the next line
  // catches. For "c\nK\n" the first newline is at 1, so start is 2; the next newline is at 3, so
  // the key line is "K". With no second newline, the rest of the text is taken.
  auto start = text.find('\n') + 1;
  if (start == 0) throw std::runtime_error(public_key_file.string() + " holds no key line");
  return text.substr(start, text.find('\n', start) - start);
}

}  // namespace

std::string hex_digest(char fill) { return std::string(64, fill); }

// Each section gets its own digest digit and size (4096, 8192, 16384), so a test can tell from a
// value which payload it came from.
manifest::Manifest valid_manifest() {
  manifest::Manifest m;
  m.schema_version = 1;
  m.product = "vornhold";
  m.generated_at = "2026-12-14T16:05:09Z";
  m.launcher.version = "0.2.0";
  m.launcher.platforms["linux-x86_64"] = {
      "https://dist.vornhold.example/launcher/vornhold-launcher-0.2.0", hex_digest('1'), 4096};
  m.client.version = "1.4.0";
  m.client.platforms["linux-x86_64"] = {"https://dist.vornhold.example/client/client-1.4.0.zip",
                                        hex_digest('2'), 8192, "Vornhold/Vornhold.exe"};
  m.runtime = manifest::RuntimeComponent{};
  m.runtime->version = "9.0-1";
  m.runtime->platforms["linux-x86_64"] = {
      "https://dist.vornhold.example/runtime/proton-9.0-1.tar.gz", hex_digest('3'), 16384,
      "proton-9"};
  return m;
}

std::string manifest_json(const manifest::Manifest& m) {
  Object doc{{"schema_version", m.schema_version},
             {"product", m.product},
             {"generated_at", m.generated_at},
             {"launcher", section_json(m.launcher)},
             {"client", section_json(m.client)}};
  if (m.runtime) doc.emplace_back("runtime", section_json(*m.runtime));
  return json::write(doc);
}

// dir_ is declared before secret_key_, so the temporary directory exists before this path into it
// is made. -W makes the key without a password.
MinisignKey::MinisignKey() : secret_key_(dir_ / "key.sec") {
  auto pub = dir_ / "key.pub";
  run({"minisign", "-G", "-W", "-p", pub.string(), "-s", secret_key_.string()});
  public_key_ = public_key_line(pub);
}

MinisignKey::MinisignKey(const std::filesystem::path& public_key_file,
                         const std::filesystem::path& secret_key_file)
    : secret_key_(secret_key_file), public_key_(public_key_line(public_key_file)) {}

// Every call writes the bytes and the signature to the same two file names in dir_, overwriting
// the previous call's files, so signatures must be made one at a time.
std::string MinisignKey::sign(std::string_view bytes, const SignOptions& options) const {
  auto file = dir_ / "signed";
  auto sig = dir_ / "signed.minisig";
  write_file(file, bytes);
  std::vector<std::string> args{
      "minisign", "-S",         "-s", secret_key_.string(),   "-m", file.string(),
      "-x",       sig.string(), "-t", options.trusted_comment};
  if (options.legacy) args.push_back("-l");
  run(std::move(args));
  return read_file(sig);
}

// server_ is declared first, so url_ can read manifest_url() from the running server. url_ points
// the environment variable at it until this object goes, and key_ is made fresh in between.
ManifestServer::ManifestServer()
    : server_(std::make_unique<HttpServer>()), url_("VORNHOLD_MANIFEST_URL", manifest_url()) {}

ManifestServer::ManifestServer(const TestCa& ca)
    : server_(std::make_unique<HttpServer>(ca.issue_server_certificate())),
      ca_pem_(ca.certificate_pem()),
      url_("VORNHOLD_MANIFEST_URL", manifest_url()) {}

void ManifestServer::publish(const std::string& document) {
  publish(document, key_.sign(document));
}

void ManifestServer::publish(const std::string& document, const std::string& signature) {
  // Each handler keeps its own copy of the body, so the caller's strings may go away once publish
  // returns.
  auto serve = [](std::string body) {
    return [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/octet-stream");
    };
  };
  server_->get("/manifest/manifest.json", serve(document));
  server_->get("/manifest/manifest.json.minisig", serve(signature));
}

manifest::FetchSettings ManifestServer::settings() const {
  auto client = support::http::ClientOptions::manifest();
  client.total_timeout = std::chrono::seconds(10);
  // Over plain HTTP ca_pem_ is empty, and the client keeps its default roots.
  if (!ca_pem_.empty()) client.root_certificates = ca_pem_;
  return {key_.public_key(), client};
}

}  // namespace vornhold::testing
