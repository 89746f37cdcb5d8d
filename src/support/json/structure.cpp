// Arrays, objects, maps, sequences and records: the grammar between the brackets, the closing step
// after them and the nesting limit.
#include <algorithm>
#include <unordered_map>

#include "support/json/reader_access.hpp"

namespace vornhold::json {

using detail::Cursor;
namespace msg = detail::msg;
using Body = ReaderAccess::Body;

namespace {

// Makes a body error whose message already carries its line and column, so `nested` passes it on
// unchanged.
std::unexpected<ReaderAccess::BodyError> positioned(std::string message) {
  return std::unexpected(ReaderAccess::BodyError{std::move(message), true});
}
// Makes a body error with a bare message; `nested` adds the position of the index where the
// closing step stopped, so a missing field is reported just past the closing `}`.
std::unexpected<ReaderAccess::BodyError> unpositioned(std::string message) {
  return std::unexpected(ReaderAccess::BodyError{std::move(message), false});
}

// When `out` is null every element is still parsed and checked but nothing is stored. `items` is
// moved into `*out` only after the whole array and its bracket have been read, so a failure leaves
// `*out` as it was.
Result<void> any_array(Reader& r, Value* out) {
  Array items;
  auto done = ReaderAccess::nested(r, true, [&]() -> Body {
    bool first = true;
    for (;;) {
      auto more = ReaderAccess::next_element(r, first);
      if (!more) return positioned(more.error());
      if (!*more) return {};
      // The slot is created before its element is read; if the read fails, that slot is left in
      // `items`, which is then thrown away.
      if (auto e = ReaderAccess::any(r, out ? &items.emplace_back() : nullptr); !e)
        return positioned(e.error());
    }
  });
  if (done && out) *out = std::move(items);
  return done;
}

// A repeated key keeps the place of its first occurrence and the value of its last, as inserting
// into a map would.
void keep_last(Object& members) {
  // Fewer than two members cannot hold a repeated key.
  if (members.size() < 2) return;
  // Two passes: the first moves each later value into the first occurrence of its key and marks
  // the later entry, the second compacts the unmarked entries. For example a=1, b=2, a=3 becomes
  // a=3, b=2.
  std::vector<bool> repeated(members.size(), false);
  {
    // The map's views point into the key strings, which the compaction below moves, so the map is
    // scoped to the first pass only.
    std::unordered_map<std::string_view, std::size_t> first_at;
    for (std::size_t i = 0; i < members.size(); ++i) {
      auto [at, fresh] = first_at.try_emplace(members[i].first, i);
      if (fresh) continue;
      // Only the value moves; the later entry keeps its key until the compaction drops it.
      members[at->second].second = std::move(members[i].second);
      repeated[i] = true;
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (repeated[i]) continue;
    // Skipping `kept == i` avoids moving an entry onto itself.
    if (kept != i) members[kept] = std::move(members[i]);
    ++kept;
  }
  members.resize(kept);
}

// Members are gathered in document order and duplicates are resolved by `keep_last` only once the
// object has been read without error.
Result<void> any_object(Reader& r, Value* out) {
  Object members;
  auto done = ReaderAccess::nested(r, false, [&]() -> Body {
    bool first = true;
    for (;;) {
      auto key = ReaderAccess::next_key(r, first);
      if (!key) return positioned(key.error());
      if (!*key) return {};
      if (auto e = ReaderAccess::colon(r); !e) return positioned(e.error());
      // With a null `out`, the key is not stored and the value is read into no slot, so it is only
      // checked.
      Value* slot = nullptr;
      if (out) {
        members.emplace_back().first = std::move(**key);
        slot = &members.back().second;
      }
      if (auto e = ReaderAccess::any(r, slot); !e) return positioned(e.error());
    }
  });
  if (done && out) {
    keep_last(members);
    *out = std::move(members);
  }
  return done;
}

// Reads the object form of a record. Each key is matched against `shape.names` by linear search,
// known fields go to `field` with their index, and unknown keys are skipped with `skip_value`. A
// duplicate error leaves the colon unread, so the closing step stops there and the message points
// just after the repeated key.
Body record_members(Reader& r, const auto& shape, const auto& field) {
  std::vector<bool> seen(shape.names.size(), false);
  bool first = true;
  for (;;) {
    auto key = ReaderAccess::next_key(r, first);
    if (!key) return positioned(key.error());
    if (!*key) break;
    // `at` equals `names.size()` when the key is not a field name.
    const auto at = static_cast<std::size_t>(
        std::find(shape.names.begin(), shape.names.end(), **key) - shape.names.begin());
    const bool known = at < shape.names.size();
    if (known && seen[at]) return unpositioned("duplicate field `" + **key + "`");
    if (known) seen[at] = true;
    if (auto e = ReaderAccess::colon(r); !e) return positioned(e.error());
    auto value = known ? field(at, r) : r.skip_value();
    if (!value) return positioned(value.error());
  }
  // `required` is indexed in parallel with `names`; every required field that never appeared
  // fails, the first in declaration order winning.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (shape.required[i] && !seen[i])
      return unpositioned("missing field `" + std::string(shape.names[i]) + "`");
  }
  return {};
}

// Members in declaration order; an array that closes before a required member is too short, while
// optional members at its end may be left out.
Body record_elements(Reader& r, const auto& shape, const auto& field) {
  // Once every field has been read the loop ends and the closing step handles what follows:
  // `[1,2,3,4]` for three fields gives trailing characters, `[1,2,3,]` a trailing comma.
  bool first = true;
  for (std::size_t i = 0; i < shape.names.size(); ++i) {
    auto more = ReaderAccess::next_element(r, first);
    if (!more) return positioned(more.error());
    if (!*more) {
      // The short array is accepted only if no required field remains from `i` on. With required
      // {true, true, false}, `[1,2]` is accepted, while `[1]` gives "invalid length 1, expected
      // struct P with 3 elements".
      if (std::find(shape.required.begin() + i, shape.required.end(), true) == shape.required.end())
        return {};
      const std::size_t m = shape.names.size();
      return unpositioned("invalid length " + std::to_string(i) + ", expected struct " +
                          std::string(shape.name) + " with " + std::to_string(m) +
                          (m == 1 ? " element" : " elements"));
    }
    if (auto e = field(i, r); !e) return positioned(e.error());
  }
  return {};
}

}  // namespace

// Every array or object costs one level, so that hostile nesting cannot exhaust the stack.
Result<void> ReaderAccess::enter(Reader& r) {
  // `leave` restores the level. Starting from 3, two nested levels open and the third fails, so a
  // start of n allows n − 1 open levels.
  if (--r.remaining_depth_ == 0) {
    // The level is restored at once because `nested` returns before `leave` when entering fails.
    ++r.remaining_depth_;
    return fail(cursor(r).error_peek(msg::recursion_limit));
  }
  return {};
}

// The first element needs no comma and each later one needs exactly one. `]` is reported but not
// consumed, because `close` consumes it. A leading comma, as in `[,1]`, passes here and then fails
// as "expected value" in the element reader.
Result<bool> ReaderAccess::next_element(Reader& r, bool& first) {
  Cursor c = cursor(r);
  auto b = c.peek_past_space();
  if (!b) return fail(c.error_peek(msg::eof_list));
  if (*b == ']') return false;
  // After the comma the next byte must start a value, so `[1,]` fails as a trailing comma here.
  if (*b == ',' && !first) {
    c.bump();
    b = c.peek_past_space();
    if (!b) return fail(c.error_peek(msg::eof_value));
    if (*b == ']') return fail(c.error_peek(msg::trailing_comma));
    return true;
  }
  if (!first) return fail(c.error_peek(msg::expected_list_comma_or_end));
  first = false;
  return true;
}

// Returns the key with its quotes and escapes decoded; `}` is reported but left for `close`. After
// a comma only a string may follow, so `{"a":1,}` fails as a trailing comma.
Result<std::optional<std::string>> ReaderAccess::next_key(Reader& r, bool& first) {
  Cursor c = cursor(r);
  auto b = c.peek_past_space();
  if (!b) return fail(c.error_peek(msg::eof_object));
  if (*b == '}') return std::nullopt;
  if (*b == ',' && !first) {
    c.bump();
    b = c.peek_past_space();
  } else if (!first) {
    return fail(c.error_peek(msg::expected_object_comma_or_end));
  }
  first = false;
  if (!b) return fail(c.error_peek(msg::eof_value));
  if (*b == '}') return fail(c.error_peek(msg::trailing_comma));
  if (*b != '"') return fail(c.error_peek(msg::key_must_be_string));
  auto key = c.string();
  if (!key) return fail(key.error());
  return std::move(*key);
}

Result<void> ReaderAccess::colon(Reader& r) {
  Cursor c = cursor(r);
  auto b = c.peek_past_space();
  if (!b) return fail(c.error_peek(msg::eof_object));
  if (*b != ':') return fail(c.error_peek(msg::expected_colon));
  c.bump();
  return {};
}

// The closing step usually finds the bracket. When a body stopped early, a comma in an object is
// called a trailing comma outright, while in an array the byte after the comma decides: `]` makes
// it a trailing comma and anything else trailing characters.
std::optional<std::string_view> ReaderAccess::close(Reader& r, bool array) {
  Cursor c = cursor(r);
  auto b = c.peek_past_space();
  if (!b) return array ? msg::eof_list : msg::eof_object;
  if (*b == (array ? ']' : '}')) {
    c.bump();
    return std::nullopt;
  }
  if (*b != ',') return msg::trailing_characters;
  if (!array) return msg::trailing_comma;
  c.bump();
  return c.peek_past_space() == ']' ? msg::trailing_comma : msg::trailing_characters;
}

// Arrays and objects go through `nested`, so the depth limit applies to every level of an
// arbitrary value.
Result<void> ReaderAccess::any(Reader& r, Value* out) {
  Cursor c = cursor(r);
  auto b = c.peek_past_space();
  if (!b) return fail(c.error_peek(msg::eof_value));
  if (*b == '[') return any_array(r, out);
  if (*b == '{') return any_object(r, out);
  auto v = c.scalar();
  if (!v) return fail(v.error());
  if (out) *out = std::move(*v);
  return {};
}

// `read` is called once per element, at the element with white space skipped; if it reads more or
// less than one value, `next_element` reports the byte where it stopped as "expected `,` or `]`".
Result<void> Reader::read_seq(const std::function<Result<void>(Reader&)>& read) {
  Cursor c = ReaderAccess::cursor(*this);
  auto b = c.peek_past_space();
  if (!b) return fail(c.error_peek(msg::eof_value));
  if (*b != '[') return fail(ReaderAccess::invalid_type_here(*this, "a sequence"));
  return ReaderAccess::nested(*this, true, [&]() -> Body {
    bool first = true;
    for (;;) {
      auto more = ReaderAccess::next_element(*this, first);
      if (!more) return positioned(more.error());
      if (!*more) return {};
      if (auto e = read(*this); !e) return positioned(e.error());
    }
  });
}

// Keys are handed to `read` in document order, and a repeated key is passed again each time it
// appears.
Result<void> Reader::read_map(const std::function<Result<void>(std::string key, Reader&)>& read) {
  Cursor c = ReaderAccess::cursor(*this);
  auto b = c.peek_past_space();
  if (!b) return fail(c.error_peek(msg::eof_value));
  if (*b != '{') return fail(ReaderAccess::invalid_type_here(*this, "a map"));
  return ReaderAccess::nested(*this, false, [&]() -> Body {
    bool first = true;
    for (;;) {
      auto key = ReaderAccess::next_key(*this, first);
      if (!key) return positioned(key.error());
      if (!*key) return {};
      if (auto e = ReaderAccess::colon(*this); !e) return positioned(e.error());
      if (auto e = read(std::move(**key), *this); !e) return positioned(e.error());
    }
  });
}

// A record is accepted either as an array of fields in declaration order or as an object of named
// fields; any other value fails with the record's name.
Result<void> Reader::read_record_erased(
    const RecordShape& shape, const std::function<Result<void>(std::size_t, Reader&)>& field) {
  Cursor c = ReaderAccess::cursor(*this);
  auto b = c.peek_past_space();
  if (!b) return fail(c.error_peek(msg::eof_value));
  if (*b == '[')
    return ReaderAccess::nested(*this, true, [&] { return record_elements(*this, shape, field); });
  if (*b == '{')
    return ReaderAccess::nested(*this, false, [&] { return record_members(*this, shape, field); });
  return fail(ReaderAccess::invalid_type_here(*this, "struct " + std::string(shape.name)));
}

}  // namespace vornhold::json
