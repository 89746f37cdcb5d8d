// The key pair that this build tree made for its launcher variant to trust.
#pragma once

#include <filesystem>

#include "support/manifest_fixture.hpp"

namespace vornhold::testing {

inline MinisignKey trusted_key() {
  const std::filesystem::path dir = VORNHOLD_TESTKEY_DIR;
  return MinisignKey(dir / "key.pub", dir / "key.sec");
}

}  // namespace vornhold::testing
