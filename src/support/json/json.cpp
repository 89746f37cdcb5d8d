// The reader's typed reads of single values, and whole documents.
#include "support/json/json.hpp"

#include "support/json/reader_access.hpp"

namespace vornhold::json {

using detail::Cursor;
namespace msg = detail::msg;

namespace {

// Only a minus or a digit can start a JSON number; any other byte is reported as the wrong type,
// not as a malformed number.
bool starts_number(unsigned char b) { return b == '-' || (b >= '0' && b <= '9'); }

}  // namespace

// Names what actually sits at the cursor for the message. An array or object is not read (an empty
// one is enough to name it), while a scalar is parsed in full, and that parse's own error wins if
// it fails.
std::string ReaderAccess::invalid_type_here(Reader& r, std::string_view expected) {
  Cursor c = cursor(r);
  Value found;
  if (c.peek() == '[') {
    found = Array{};
  } else if (c.peek() == '{') {
    found = Object{};
  } else {
    auto v = c.scalar();
    if (!v) return v.error();
    found = std::move(*v);
  }
  return c.error_at(invalid_type_text(found, expected));
}

// Sorts a number by how it was stored: an unsigned integer up to `max` is accepted, a double is
// the wrong type, and anything else is the wrong value.
Result<std::uint64_t> ReaderAccess::unsigned_number(Reader& r, std::uint64_t max,
                                                    std::string_view name) {
  Cursor c = cursor(r);
  auto b = c.peek_past_space();
  if (!b) return fail(c.error_peek(msg::eof_value));
  if (!starts_number(*b)) return fail(invalid_type_here(r, name));
  auto n = c.scalar();
  if (!n) return fail(n.error());
  const auto* u = std::get_if<std::uint64_t>(&n->storage());
  // For example, 70000 read as u16 is an unsigned integer above UINT16_MAX, so it falls through to
  // the invalid-value message, as a negative integer does.
  if (u && *u <= max) return *u;
  if (std::holds_alternative<double>(n->storage()))
    return fail(c.error_at(invalid_type_text(*n, name)));
  return fail(c.error_at(invalid_value_text(*n, name)));
}

Reader::Reader(std::string_view bytes) : bytes_(bytes) {}

Result<std::string> Reader::read_string() {
  Cursor c = ReaderAccess::cursor(*this);
  auto b = c.peek_past_space();
  if (!b) return fail(c.error_peek(msg::eof_value));
  if (*b != '"') return fail(ReaderAccess::invalid_type_here(*this, "a string"));
  return c.string();
}

Result<std::optional<std::string>> Reader::read_optional_string() {
  std::optional<std::string> out;
  auto present = read_null_or([&](Reader& r) -> Result<void> {
    auto s = r.read_string();
    if (!s) return fail(s.error());
    out = std::move(*s);
    return {};
  });
  if (!present) return fail(present.error());
  return out;
}

Result<bool> Reader::read_bool() {
  Cursor c = ReaderAccess::cursor(*this);
  auto b = c.peek_past_space();
  if (!b) return fail(c.error_peek(msg::eof_value));
  if (*b != 't' && *b != 'f') return fail(ReaderAccess::invalid_type_here(*this, "a boolean"));
  auto v = c.scalar();
  if (!v) return fail(v.error());
  return *v->boolean();
}

Result<std::uint16_t> Reader::read_u16() {
  auto n = ReaderAccess::unsigned_number(*this, UINT16_MAX, "u16");
  if (!n) return fail(n.error());
  // The narrowing cast cannot truncate, because unsigned_number has already bounded the value by
  // UINT16_MAX.
  return static_cast<std::uint16_t>(*n);
}

Result<std::uint32_t> Reader::read_u32() {
  auto n = ReaderAccess::unsigned_number(*this, UINT32_MAX, "u32");
  if (!n) return fail(n.error());
  return static_cast<std::uint32_t>(*n);
}

Result<std::uint64_t> Reader::read_u64() {
  auto n = ReaderAccess::unsigned_number(*this, UINT64_MAX, "u64");
  if (!n) return fail(n.error());
  return static_cast<std::uint64_t>(*n);
}

Result<Value> Reader::read_value() {
  Value v;
  // Passing a target keeps the value; skip_value passes nullptr to check the same grammar and
  // discard it.
  if (auto e = ReaderAccess::any(*this, &v); !e) return fail(e.error());
  return v;
}

Result<void> Reader::skip_value() { return ReaderAccess::any(*this, nullptr); }

Result<bool> Reader::read_null_or(const std::function<Result<void>(Reader&)>& read) {
  Cursor c = ReaderAccess::cursor(*this);
  // Only a leading 'n' counts as null; a broken literal such as "nul" fails here with the
  // literal's error and is never handed to `read`.
  if (c.peek_past_space() == 'n') {
    c.bump();
    if (auto e = c.literal("ull"); !e) return fail(e.error());
    return false;
  }
  if (auto e = read(*this); !e) return fail(e.error());
  return true;
}

Result<void> Reader::end() {
  Cursor c = ReaderAccess::cursor(*this);
  // For example, "1 2" fails here at the "2".
  if (c.peek_past_space()) return fail(c.error_peek(msg::trailing_characters));
  return {};
}

// Codec<Value> reads any one value, and parse then requires nothing but white space after it.
Result<Value> parse_value(std::string_view bytes) { return parse<Value>(bytes); }

}  // namespace vornhold::json
