// The install record of the installed client, "install.json" in the client directory. The installs
// rewrite it whole; here it is read and encoded.
#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include "support/json/json.hpp"

namespace vornhold::lib {

struct InstallMeta {
  std::string version;
  std::string executable;  // relative to the client directory, "/" between parts
  std::string platform;
  std::optional<std::string> runtime_dir;  // a directory name inside "runtime"
  bool operator==(const InstallMeta&) const = default;
};

const json::Record<InstallMeta>& json_record(std::type_identity<InstallMeta>);

// The record in the client directory; any failure (missing, unreadable, malformed) gives none.
// An `executable` or `runtime_dir` that is absolute, has a ".." part or holds a NUL counts as
// missing, so a record planted or edited by hand cannot point outside the tree.
std::optional<InstallMeta> read_install_meta();

// The file's exact content: pretty JSON, members in record order, null for no runtime_dir.
std::string install_meta_text(const InstallMeta& meta);

}  // namespace vornhold::lib
