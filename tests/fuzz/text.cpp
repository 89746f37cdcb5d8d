// The text helpers every message, record and log line goes through, on outside bytes: the UTF-8
// check and repair, trimming, the quoting of messages and the launcher log, code page 437 entry
// names, JSON string quoting, and one launcher log line whose texts (NUL-separated) come from
// a manifest and an installed client.
#include "support/text.hpp"

#include <algorithm>

#include "fuzz_support.hpp"
#include "install/cp437.hpp"
#include "lib/launcher_log.hpp"
#include "support/json/json.hpp"

using namespace vornhold;

namespace {

bool has_line_break(std::string_view s) {
  return std::ranges::any_of(s, [](char c) { return c == '\n' || c == '\r' || c == '\0'; });
}

std::optional<std::string> optional_part(const std::vector<std::string_view>& parts,
                                         std::size_t index) {
  if (index >= parts.size() || parts[index].empty()) return std::nullopt;
  return std::string(parts[index]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::as_text(data, size);
  const bool valid = text::is_valid_utf8(bytes);

  const std::string repaired = text::lossy_utf8(bytes);
  FUZZ_CHECK(text::is_valid_utf8(repaired));
  if (valid) FUZZ_CHECK(repaired == bytes);

  const std::string_view trimmed = text::trim(repaired);
  FUZZ_CHECK(text::trim(trimmed) == trimmed);
  FUZZ_CHECK(repaired.find(trimmed) != std::string::npos);

  const std::string quoted = text::quoted(bytes);
  FUZZ_CHECK(text::is_valid_utf8(quoted) && !has_line_break(quoted));
  FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');

  FUZZ_CHECK(text::is_valid_utf8(install::cp437_to_utf8(bytes)));

  if (valid) {
    std::string literal;
    json::append_quoted(literal, bytes);
    auto back = json::parse<std::string>(literal);
    FUZZ_CHECK(back && *back == bytes);
  }

  auto parts = fuzz::split(bytes, 6);
  lib::LauncherStatus status;
  status.manifest_version = optional_part(parts, 0);
  status.installed_client_version = optional_part(parts, 1);
  status.last_check = optional_part(parts, 2);
  status.generated_at = optional_part(parts, 3);
  lib::UpdateCheck check;
  check.launcher_update_available = size % 2 == 1;
  check.client_update_available = size % 3 == 1;
  check.target_launcher_version = optional_part(parts, 4);
  check.target_client_version = optional_part(parts, 5);
  // One check, one line.
  FUZZ_CHECK(!has_line_break(lib::launcher_log_line(status, check)));
  return 0;
}
