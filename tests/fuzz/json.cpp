// The JSON reader on any bytes, and the writer on whatever it reads: a document that reads must
// write, compact and pretty, to text that reads back as the same value.
#include "support/json/json.hpp"

#include <cmath>
#include <map>
#include <optional>
#include <variant>

#include "fuzz_support.hpp"

namespace {

using namespace vornhold;

// JSON has no text for a non-finite number; the writer puts null there, so such a value cannot
// come back the same.
bool all_finite(const json::Value& v) {
  if (auto d = std::get_if<double>(&v.storage())) return std::isfinite(*d);
  if (auto a = v.array())
    for (const auto& e : *a)
      if (!all_finite(e)) return false;
  if (auto o = v.object())
    for (const auto& [k, e] : *o)
      if (!all_finite(e)) return false;
  return true;
}

void read_typed(std::string_view text) {
  (void)json::parse<std::map<std::string, std::vector<std::optional<std::uint32_t>>>>(text);
  (void)json::parse<std::vector<std::uint16_t>>(text);
  (void)json::parse<std::optional<std::uint64_t>>(text);
  (void)json::parse<bool>(text);
  auto s = json::parse<std::string>(text);
  if (s) {
    // A string read back from its own quoting is the same string.
    std::string quoted;
    json::append_quoted(quoted, *s);
    auto again = json::parse<std::string>(quoted);
    FUZZ_CHECK(again && *again == *s);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  read_typed(text);
  auto value = json::parse_value(text);
  if (!value) {
    FUZZ_CHECK(!value.error().empty());
    return 0;
  }
  (void)json::unexpected_text(*value);
  const std::string compact = json::write(*value);
  const std::string pretty = json::write_pretty(*value);
  auto from_compact = json::parse_value(compact);
  auto from_pretty = json::parse_value(pretty);
  FUZZ_CHECK(from_compact.has_value());
  FUZZ_CHECK(from_pretty.has_value());
  if (all_finite(*value)) {
    FUZZ_CHECK(*from_compact == *value);
    FUZZ_CHECK(*from_pretty == *value);
  }
  return 0;
}
