/*
 * Reads and encodes the client's version.txt. Reading trims white space, so "1.2.3\n", the text
 * version_file_text("1.2.3") writes, reads back as 1.2.3.
 */
#include "lib/version_file.hpp"

#include "lib/data_dir.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"

namespace vornhold::lib {

std::optional<std::string> read_installed_version() {
  auto dir = client_dir();
  if (!dir) return std::nullopt;
  auto text = support::read_utf8_file(*dir / "version.txt");
  if (!text) return std::nullopt;
  std::string_view version = text::trim(*text);
  if (version.empty()) return std::nullopt;
  return std::string(version);
}

std::string version_file_text(std::string_view version) { return std::string(version) + "\n"; }

}  // namespace vornhold::lib
