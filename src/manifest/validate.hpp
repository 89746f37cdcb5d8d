// The value rules a decoded manifest must pass before anything uses it.
#pragma once

#include <string_view>

#include "manifest/manifest.hpp"
#include "support/result.hpp"

namespace vornhold::manifest {

// Applies the rules in a fixed order and returns the first failure's message.
Result<void> validate_manifest(const Manifest& manifest);

// 64 lowercase hexadecimal characters.
Result<void> validate_sha256(std::string_view digest);

// A plain directory name: non-empty, no separator or control character, not "." or "..".
Result<void> validate_install_dir(std::string_view name);

}  // namespace vornhold::manifest
