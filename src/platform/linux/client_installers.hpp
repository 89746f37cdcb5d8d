// The installers of this platform, as the download_client command drives them.
#pragma once

#include "download/download_client.hpp"
#include "platform/linux/runtime_install.hpp"

namespace vornhold::platform {

// The client archive install, the client-tree repair test and the Proton runtime install, the
// last with `runtime` (the launcher's defaults unless a test shortens them).
download::ClientInstallers client_installers(const RuntimeInstallOptions& runtime = {});

}  // namespace vornhold::platform
