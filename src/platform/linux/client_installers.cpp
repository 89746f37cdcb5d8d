/*
 * Gathers this platform's install steps for the download command: the repair check and archive
 * install pass straight through, and the runtime install keeps its own copy of `runtime`.
 */
#include "platform/linux/client_installers.hpp"

#include "install/client_install.hpp"
#include "platform/linux/client_tree.hpp"

namespace vornhold::platform {

download::ClientInstallers client_installers(const RuntimeInstallOptions& runtime) {
  return {
      .client_tree_needs_repair = client_tree_needs_repair,
      .install_client_archive = install::install_client_archive,
      .install_runtime =
          [runtime](const manifest::Manifest& manifest, lib::AppHandle& handle) {
            return install_runtime(manifest, handle, runtime);
          },
  };
}

}  // namespace vornhold::platform
