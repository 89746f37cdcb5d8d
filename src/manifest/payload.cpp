/*
 * Finds this build's client payload by the exact platform key, failing with a message that names
 * the key when the manifest lacks it.
 */
#include "manifest/payload.hpp"

#include <string>

namespace vornhold::manifest {

Result<const ClientPayload*> client_payload_for(const Manifest& manifest) {
  auto found = manifest.client.platforms.find(std::string(platform_key));
  if (found == manifest.client.platforms.end())
    return fail("manifest has no client payload for platform '" + std::string(platform_key) + "'");
  return &found->second;
}

}  // namespace vornhold::manifest
