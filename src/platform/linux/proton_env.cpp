/*
 * Builds the environment for running a program under Proton. PATH entries containing "/.mount_"
 * are dropped, the compat-data and client directories are exported, and PROTON_ENABLE_WAYLAND is
 * set to 0 unless the caller had set it. proton_command resolves both directories first, so either
 * failure returns before any command is built.
 */
#include "platform/linux/proton_env.hpp"

#include "lib/data_dir.hpp"
#include "platform/linux/compatdata.hpp"
#include "support/text.hpp"

namespace vornhold::platform {

namespace {

std::string join(const std::vector<std::string>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ':';
    out += entries[i];
  }
  return out;
}

}  // namespace

// Each colon splits, empty entries included, so "a::b" gives "a", "", "b"; an empty PATH gives one
// empty entry, which join turns back into empty text.
std::vector<std::string> filtered_path_entries(std::string_view path) {
  std::vector<std::string> kept;
  for (;;) {
    const std::size_t colon = path.find(':');
    std::string_view entry = path.substr(0, colon);
    if (entry.find("/.mount_") == std::string_view::npos) kept.emplace_back(entry);
    if (colon == std::string_view::npos) return kept;
    path.remove_prefix(colon + 1);
  }
}

void apply_proton_environment(support::Environment& env, const std::filesystem::path& compatdata,
                              const std::filesystem::path& client) {
  // Checked before the removals, so the caller's own setting stops the default of 0 below.
  const bool wayland_set = env.contains("PROTON_ENABLE_WAYLAND");
  for (std::string_view name : removed_proton_variables) env.remove(name);
  if (auto path = env.get("PATH"); path && text::is_valid_utf8(*path)) {
    // Filtered down to nothing, the child keeps the whole PATH rather than an empty one.
    if (std::string joined = join(filtered_path_entries(*path)); !joined.empty())
      env.set("PATH", joined);
  }
  env.set("STEAM_COMPAT_DATA_PATH", compatdata.native());
  env.set("STEAM_COMPAT_CLIENT_INSTALL_PATH", client.native());
  if (!wayland_set) env.set("PROTON_ENABLE_WAYLAND", "0");
}

Result<support::Command> proton_command(const std::filesystem::path& program) {
  auto compatdata = compatdata_dir();
  if (!compatdata) return fail(compatdata.error());
  auto client = lib::client_dir();
  if (!client) return fail(client.error());
  support::Command command;
  command.program = program.native();
  apply_proton_environment(command.env, *compatdata, *client);
  return command;
}

}  // namespace vornhold::platform
