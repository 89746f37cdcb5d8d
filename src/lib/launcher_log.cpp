#include "lib/launcher_log.hpp"

#include <optional>
#include <string_view>

#include "lib/data_dir.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"

namespace vornhold::lib {

namespace {

std::string optional_form(const std::optional<std::string>& value) {
  if (!value) return "None";
  return "Some(" + text::quoted(*value) + ")";
}

std::string_view flag(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string launcher_log_line(const LauncherStatus& status, const UpdateCheck& check) {
  std::string line;
  line += "launcher=" + status.launcher_version;
  line += " build=" + status.build_version;
  line += " manifest=" + optional_form(status.manifest_version);
  line += " installed_client=" + optional_form(status.installed_client_version);
  line += " last_check=" + optional_form(status.last_check);
  line += " generated=" + optional_form(status.generated_at);
  line += " launcher_update=";
  line += flag(check.launcher_update_available);
  line += " client_update=";
  line += flag(check.client_update_available);
  line += " target_launcher=" + optional_form(check.target_launcher_version);
  line += " target_client=" + optional_form(check.target_client_version);
  return line;
}

void append_launcher_log(AppState& state, const UpdateCheck& check) {
  std::string line = launcher_log_line(status_snapshot(state), check) + "\n";
  auto dir = app_data_dir();
  if (!dir) return;
  // The log is appended to, so only a regular file of its own qualifies: a planted link of either
  // kind or a FIFO in its place drops the line rather than let it land in a file elsewhere.
  auto log = support::open_append_file(*dir / "launcher.log");
  if (!log) return;
  // The line goes out as one buffer, so lines of overlapping checks do not mix.
  (void)support::write_all(log->get(), line);  // a failed write leaves no trace, by design
}

}  // namespace vornhold::lib
