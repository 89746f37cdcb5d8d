// Values and the words the reader uses for them in its messages.
#include "support/json/json.hpp"
#include "support/json/reader_access.hpp"
#include "support/text.hpp"

namespace vornhold::json {
namespace {

// Gives the words shown after "invalid type:" and "invalid value:"; scalars show their value, for
// example "floating point `1.5`", while arrays and objects are named only by kind.
struct Describe {
  std::string operator()(std::nullptr_t) const { return "null"; }
  std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
  std::string operator()(std::uint64_t n) const { return "integer `" + std::to_string(n) + "`"; }
  std::string operator()(std::int64_t n) const { return "integer `" + std::to_string(n) + "`"; }
  std::string operator()(double d) const {
    return "floating point `" + detail::display_double(d) + "`";
  }
  std::string operator()(const std::string& s) const { return "string " + text::quoted(s); }
  std::string operator()(const Array&) const { return "sequence"; }
  std::string operator()(const Object&) const { return "map"; }
};

}  // namespace

// Searches linearly in member order and returns the first match, or null when the value is not an
// object or the key is absent.
const Value* Value::find(std::string_view key) const {
  const Object* members = object();
  if (!members) return nullptr;
  for (const auto& [name, value] : *members)
    if (name == key) return &value;
  return nullptr;
}

// Dispatches on the value's stored alternative, so each kind gets the matching `Describe`
// overload.
std::string unexpected_text(const Value& v) { return std::visit(Describe{}, v.storage()); }

std::string invalid_type_text(const Value& found, std::string_view expected) {
  return "invalid type: " + unexpected_text(found) + ", expected " + std::string(expected);
}

std::string invalid_value_text(const Value& found, std::string_view expected) {
  return "invalid value: " + unexpected_text(found) + ", expected " + std::string(expected);
}

}  // namespace vornhold::json
