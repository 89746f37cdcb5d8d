#include "platform/linux/proton_log.hpp"

#include <fcntl.h>

#include "lib/data_dir.hpp"

namespace vornhold::platform {

Result<support::UniqueFd> create_log_file(std::string_view name) {
  auto data = lib::app_data_dir();
  if (!data) return fail(data.error());
  auto file = support::open_regular_file(*data / name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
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
