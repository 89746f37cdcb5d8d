#include "lib/install_meta.hpp"

#include <algorithm>
#include <string_view>

#include "lib/data_dir.hpp"
#include "support/fs.hpp"

namespace vornhold::lib {

namespace {

// The record is stored as an object; the reader would also take the array form, which no
// launcher writes, so a document that does not open with a brace is no record.
bool opens_with_object(std::string_view text) {
  std::size_t at = text.find_first_not_of(" \t\n\r");
  return at != std::string_view::npos && text[at] == '{';
}

// A recorded path is joined to a directory of the launcher's tree. The record is only a file on
// disk, so one that could lead out of the tree (absolute, a ".." part) or that the system would
// read short (a NUL ends the name there) is not taken.
bool stays_inside(std::string_view path) {
  if (path.starts_with('/') || path.find('\0') != std::string_view::npos) return false;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

const json::Record<InstallMeta>& json_record(std::type_identity<InstallMeta>) {
  static const json::Record<InstallMeta> record{
      "InstallMeta",
      {
          json::member("version", &InstallMeta::version),
          json::member("executable", &InstallMeta::executable),
          json::member("platform", &InstallMeta::platform),
          json::member("runtime_dir", &InstallMeta::runtime_dir),
      }};
  return record;
}

std::optional<InstallMeta> read_install_meta() {
  auto dir = client_dir();
  if (!dir) return std::nullopt;
  auto text = support::read_utf8_file(*dir / "install.json");
  if (!text || !opens_with_object(*text)) return std::nullopt;
  auto meta = json::parse<InstallMeta>(*text);
  if (!meta) return std::nullopt;
  // An unusable member counts as missing: without its executable the record is no record, and
  // without a runtime directory the runtime is found by the scan.
  if (!stays_inside(meta->executable)) return std::nullopt;
  if (meta->runtime_dir && !stays_inside(*meta->runtime_dir)) meta->runtime_dir.reset();
  return std::move(*meta);
}

std::string install_meta_text(const InstallMeta& meta) {
  return json::write_pretty(json::Object{
      {"version", meta.version},
      {"executable", meta.executable},
      {"platform", meta.platform},
      {"runtime_dir", meta.runtime_dir},
  });
}

}  // namespace vornhold::lib
