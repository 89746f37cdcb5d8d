#include "install/client_install.hpp"
#include "install/disk_steps.hpp"
#include "lib/data_dir.hpp"
#include "lib/version_file.hpp"
#include "support/fs.hpp"

namespace vornhold::install {

// Both records are replaced whole by a new file renamed over the name: a failed write keeps the
// record that was there, and nothing is written through a link planted at either name.

Result<void> write_version_file(std::string_view version) {
  auto client = lib::client_dir();
  if (!client) return fail(client.error());
  auto written = support::replace_file(*client / kVersionFileName, lib::version_file_text(version));
  if (!written) return fail("write version: " + written.error());
  return {};
}

Result<void> write_install_meta(const lib::InstallMeta& meta) {
  auto client = lib::client_dir();
  if (!client) return fail(client.error());
  auto written =
      support::replace_file(*client / kInstallMetaFileName, lib::install_meta_text(meta));
  if (!written) return fail("write install meta: " + written.error());
  return {};
}

}  // namespace vornhold::install
