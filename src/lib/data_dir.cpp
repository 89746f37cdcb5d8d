/*
 * Resolves and creates the launcher's per-user data directory. data_dir_location picks the path in
 * order: VORNHOLD_DATA_DIR, then XDG_DATA_HOME, then HOME, then the account's password entry.
 * app_data_dir creates that path. client_dir and runtime_base_dir go through sub_dir, which calls
 * app_data_dir first, so each of them also creates the data directory.
 */
#include "lib/data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/fs.hpp"
#include "support/text.hpp"

namespace vornhold::lib {

namespace {

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// The player's own override, used as given once trimmed; unusable values count as unset.
std::optional<std::filesystem::path> override_dir() {
  // Trimming follows the UTF-8 check, so "  /srv/vh  " yields /srv/vh. A relative value stays
  // relative and so resolves against the working directory.
  auto value = env("VORNHOLD_DATA_DIR");
  if (!value || !text::is_valid_utf8(*value)) return std::nullopt;
  std::string_view trimmed = text::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::filesystem::path(std::string(trimmed));
}

std::optional<std::filesystem::path> account_home() {
  // sysconf returns -1 when there is no fixed limit, and 1024 bytes is then the starting size.
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // A buffer that is too small doubles and retries: 1024, 2048, 4096 and so on up to 1 MiB. Once
    // it is that large, a further ERANGE falls through and gives none.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0')
      return std::nullopt;
    return std::filesystem::path(found->pw_dir);
  }
}

std::optional<std::filesystem::path> home_dir() {
  // An empty HOME counts as unset and falls back to the account's entry.
  if (auto home = env("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  return account_home();
}

// The per-user data directory of the XDG base-directory rules.
std::optional<std::filesystem::path> user_data_home() {
  // A relative XDG_DATA_HOME is ignored. With it unset and HOME=/home/u, the result is
  // /home/u/.local/share.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && xdg->starts_with('/'))
    return std::filesystem::path(*xdg);
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

Result<std::filesystem::path> sub_dir(const char* name, std::string_view failure) {
  auto base = app_data_dir();
  // The base's own error passes through unchanged, without this sub-directory's prefix.
  if (!base) return base;
  std::filesystem::path dir = *base / name;
  if (auto made = support::create_dir_all(dir); !made)
    return fail(std::string(failure) + made.error());
  return dir;
}

}  // namespace

std::optional<std::filesystem::path> data_dir_location() {
  if (auto dir = override_dir()) return dir;
  auto base = user_data_home();
  if (!base) return std::nullopt;
  return *base / "Vornhold";
}

Result<std::filesystem::path> app_data_dir() {
  auto dir = data_dir_location();
  if (!dir) return fail("could not resolve local data directory");
  if (auto made = support::create_dir_all(*dir); !made)
    return fail("create app data dir: " + made.error());
  return *dir;
}

Result<std::filesystem::path> client_dir() { return sub_dir("client", "create client dir: "); }

Result<std::filesystem::path> runtime_base_dir() {
  return sub_dir(runtime_dir_name, "create runtime dir: ");
}

}  // namespace vornhold::lib
