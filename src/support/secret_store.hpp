// The desktop's secret store: the Secret Service over D-Bus, through libsecret. Every call blocks
// its thread on D-Bus (and, for a locked collection, on the desktop's unlock prompt), so callers
// run it on a worker thread, never on the window's main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace vornhold::support {

// One entry of the store, found by a schema of the launcher's own and one text attribute.
struct SecretEntry {
  std::string_view schema;     // the schema name, kept by the store as the entry's "xdg:schema"
  std::string_view attribute;  // the name of the one attribute
  std::string value;           // its value (UTF-8)
};

// Stores `secret` in the default collection under `label` (what a keyring manager shows),
// replacing the entry with the same attributes. Fails with the store's own error text.
Result<void> store_secret(const SecretEntry& entry, const std::string& label,
                          std::string_view secret);

// The stored secret. Fails with the store's error text when the store cannot be reached, is
// locked and stays locked, or refuses; none when it answers that there is no such entry.
Result<std::optional<std::string>> lookup_secret(const SecretEntry& entry);

}  // namespace vornhold::support
