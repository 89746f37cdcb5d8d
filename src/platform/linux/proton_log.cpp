#include "platform/linux/proton_log.hpp"

#include "lib/data_dir.hpp"

namespace vornhold::platform {

Result<support::UniqueFd> create_log_file(std::string_view name) {
  auto data = lib::app_data_dir();
  if (!data) return fail(data.error());
  // Made anew, never truncated in place: a hard link planted at the name keeps its content.
  auto file = support::create_new_file(*data / name);
  if (!file) return fail("create " + std::string(name) + ": " + file.error());
  return file;
}

std::string clone_log_error(std::string_view cause) {
  return "clone proton.log: " + std::string(cause);
}

std::string launch_failed_error(std::string_view cause) {
  return "launch failed: " + std::string(cause);
}

}  // namespace vornhold::platform
