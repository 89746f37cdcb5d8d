#include "lib/installed_tree.hpp"

#include <string>
#include <system_error>

#include "lib/data_dir.hpp"
#include "lib/install_meta.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"

namespace vornhold::lib {

namespace {

bool holds_proton(const std::filesystem::path& runtime) {
  auto proton = support::file_status(runtime / "proton");
  return proton && proton->is_regular();
}

bool is_candidate(const std::filesystem::path& entry) {
  auto st = support::file_status(entry);
  return st && st->is_directory() && holds_proton(entry);
}

// The greatest qualifying entry name. std::string compares bytes as unsigned values, which is the
// order the runtimes are ranked in, dot-names and all.
std::optional<std::string> greatest_candidate(const std::filesystem::path& base) {
  std::error_code ec;
  std::filesystem::directory_iterator it(base, ec);
  if (ec) return std::nullopt;
  std::optional<std::string> best;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().native();
    if (is_candidate(base / name) && (!best || *best < name)) best = std::move(name);
  }
  return best;
}

}  // namespace

Result<std::filesystem::path> installed_client_executable() {
  auto meta = read_install_meta();
  if (!meta) return fail("no client installed — run an update first");
  auto dir = client_dir();
  if (!dir) return dir;
  std::filesystem::path executable = *dir / meta->executable;
  // Any kind of object will do; only a missing one, or a link to nowhere, means missing.
  if (support::file_status(executable)) return executable;
  return fail("installed executable missing at " + support::path_text(executable) +
              " (re-download required)");
}

std::optional<std::filesystem::path> find_proton_runtime() {
  auto base = runtime_base_dir();
  if (!base) return std::nullopt;
  if (auto meta = read_install_meta(); meta && meta->runtime_dir) {
    std::filesystem::path recorded = *base / *meta->runtime_dir;
    if (holds_proton(recorded)) return recorded;
  }
  auto best = greatest_candidate(*base);
  if (!best) return std::nullopt;
  return *base / *best;
}

bool runtime_is_current(const std::filesystem::path& runtime, std::string_view version) {
  auto stamp = support::read_utf8_file(runtime / runtime_stamp_name);
  return stamp && text::trim(*stamp) == version && holds_proton(runtime);
}

}  // namespace vornhold::lib
