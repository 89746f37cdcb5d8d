// Which entry of a platforms map belongs to this build.
#pragma once

#include <string_view>

#include "manifest/manifest.hpp"
#include "support/result.hpp"

namespace vornhold::manifest {

// The platform key of this build, matched byte for byte.
inline constexpr std::string_view platform_key = "linux-x86_64";

// The client download for this build's platform; the pointer lives as long as the manifest.
Result<const ClientPayload*> client_payload_for(const Manifest& manifest);

}  // namespace vornhold::manifest
