// The launcher's own JSON reader and writer.
//
// The reader works over bytes, is strict (RFC 8259) and reports errors with the exact wording and
// position that players and tests see, e.g. "invalid type: string \"1\", expected u32 at line 1
// column 21". Typed records are declared once (see Record) and read from either a JSON object
// (members in any order) or a JSON array (members in declaration order).
//
// The writer produces compact or pretty (two-space) text; strings are escaped as JSON requires and
// every other character is written unchanged.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "support/result.hpp"

namespace vornhold::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;  // members in document (or insertion) order

// A generic JSON value. Non-negative integers are held as uint64, negative ones as int64 and every
// other number as double, as the reader found them.
class Value {
 public:
  using Storage =
      std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;

  // User-provided rather than defaulted: clang refuses a defaulted one while Array and Object
  // still name this incomplete class.
  Value() {}
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Value(I n) {
    if constexpr (std::is_signed_v<I>) {
      if (n < 0) {
        v_ = static_cast<std::int64_t>(n);
        return;
      }
    }
    v_ = static_cast<std::uint64_t>(n);
  }
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  // An absent optional text is written as null.
  Value(const std::optional<std::string>& s) {
    if (s) v_ = *s;
  }
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(v_); }
  const bool* boolean() const { return std::get_if<bool>(&v_); }
  const std::string* string() const { return std::get_if<std::string>(&v_); }
  const Array* array() const { return std::get_if<Array>(&v_); }
  const Object* object() const { return std::get_if<Object>(&v_); }
  bool is_number() const {
    return std::holds_alternative<std::uint64_t>(v_) || std::holds_alternative<std::int64_t>(v_) ||
           std::holds_alternative<double>(v_);
  }
  // The first member of an object with this name; nullptr for a missing member or a non-object.
  const Value* find(std::string_view key) const;

  const Storage& storage() const { return v_; }
  bool operator==(const Value&) const = default;

 private:
  Storage v_{nullptr};
};

// How the reader names a value it did not expect: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string unexpected_text(const Value& v);

// ---- writer ----

std::string write(const Value& v);         // compact: {"a":1,"b":[true,null]}
std::string write_pretty(const Value& v);  // two-space indentation, no final line feed
void append_quoted(std::string& out, std::string_view s);  // a JSON string literal

// ---- reader ----

class Reader;

template <class T>
struct Field {
  std::string_view name;
  bool required;  // an optional member that is missing keeps its default value
  std::function<Result<void>(Reader&, T&)> read;
};

// A typed record: its name ("InstallMeta" gives "struct InstallMeta" and
// "struct InstallMeta with 4 elements" in messages) and its members in declaration order.
template <class T>
struct Record {
  std::string_view name;
  std::vector<Field<T>> fields;
};

// A reader positioned inside one JSON document. Every read_* skips leading white space, consumes
// exactly one value and fails with the finished message (position included).
class Reader {
 public:
  explicit Reader(std::string_view bytes);

  Result<std::string> read_string();                    // expected "a string"
  Result<std::optional<std::string>> read_optional_string();  // null gives nullopt
  Result<bool> read_bool();                              // expected "a boolean"
  Result<std::uint16_t> read_u16();
  Result<std::uint32_t> read_u32();
  Result<std::uint64_t> read_u64();
  Result<Value> read_value();  // any value
  Result<void> skip_value();   // any well-formed value, discarded

  // null gives nullopt, anything else is read by `read`.
  Result<bool> read_null_or(const std::function<Result<void>(Reader&)>& read);
  // A JSON object of string keys (expected "a map"); `read` is called once per member, in order.
  Result<void> read_map(const std::function<Result<void>(std::string key, Reader&)>& read);
  // A JSON array (expected "a sequence"); `read` is called once per element, in order.
  Result<void> read_seq(const std::function<Result<void>(Reader&)>& read);

  template <class T>
  Result<T> read_record(const Record<T>& record);

  // Only white space may follow the value just read ("trailing characters").
  Result<void> end();

 private:
  struct RecordShape {
    std::string_view name;
    std::vector<std::string_view> names;
    std::vector<bool> required;
  };
  Result<void> read_record_erased(const RecordShape& shape,
                                  const std::function<Result<void>(std::size_t, Reader&)>& field);

  struct State;
  std::string_view bytes_;
  std::size_t index_ = 0;
  int remaining_depth_ = 128;
  friend struct ReaderAccess;
};

template <class T>
Result<T> Reader::read_record(const Record<T>& record) {
  RecordShape shape{record.name, {}, {}};
  for (const auto& f : record.fields) {
    shape.names.push_back(f.name);
    shape.required.push_back(f.required);
  }
  T out{};
  auto done = read_record_erased(
      shape, [&](std::size_t i, Reader& r) { return record.fields[i].read(r, out); });
  if (!done) return fail(done.error());
  return out;
}

// ---- declaring records ----

// A record type U is declared by an overload found by argument-dependent lookup:
//   const json::Record<U>& json_record(std::type_identity<U>);
template <class U>
concept HasRecord = requires {
  { json_record(std::type_identity<U>{}) } -> std::convertible_to<const Record<U>&>;
};

template <class M>
struct Codec;

template <>
struct Codec<std::string> {
  static Result<std::string> read(Reader& r) { return r.read_string(); }
};
template <>
struct Codec<bool> {
  static Result<bool> read(Reader& r) { return r.read_bool(); }
};
template <>
struct Codec<std::uint16_t> {
  static Result<std::uint16_t> read(Reader& r) { return r.read_u16(); }
};
template <>
struct Codec<std::uint32_t> {
  static Result<std::uint32_t> read(Reader& r) { return r.read_u32(); }
};
template <>
struct Codec<std::uint64_t> {
  static Result<std::uint64_t> read(Reader& r) { return r.read_u64(); }
};
template <>
struct Codec<Value> {
  static Result<Value> read(Reader& r) { return r.read_value(); }
};
template <HasRecord U>
struct Codec<U> {
  static Result<U> read(Reader& r) { return r.read_record(json_record(std::type_identity<U>{})); }
};
template <class U>
struct Codec<std::optional<U>> {
  static Result<std::optional<U>> read(Reader& r) {
    std::optional<U> out;
    auto present = r.read_null_or([&](Reader& inner) -> Result<void> {
      auto v = Codec<U>::read(inner);
      if (!v) return fail(v.error());
      out = std::move(*v);
      return {};
    });
    if (!present) return fail(present.error());
    return out;
  }
};
template <class U>
struct Codec<std::vector<U>> {
  static Result<std::vector<U>> read(Reader& r) {
    std::vector<U> out;
    auto ok = r.read_seq([&](Reader& inner) -> Result<void> {
      auto v = Codec<U>::read(inner);
      if (!v) return fail(v.error());
      out.push_back(std::move(*v));
      return {};
    });
    if (!ok) return fail(ok.error());
    return out;
  }
};
// A repeated key in a map keeps the last value, as a map insertion would.
template <class U>
struct Codec<std::map<std::string, U>> {
  static Result<std::map<std::string, U>> read(Reader& r) {
    std::map<std::string, U> out;
    auto ok = r.read_map([&](std::string key, Reader& inner) -> Result<void> {
      auto v = Codec<U>::read(inner);
      if (!v) return fail(v.error());
      out.insert_or_assign(std::move(key), std::move(*v));
      return {};
    });
    if (!ok) return fail(ok.error());
    return out;
  }
};

template <class M>
inline constexpr bool is_optional_v = false;
template <class U>
inline constexpr bool is_optional_v<std::optional<U>> = true;

// A member read with the codec of its type; std::optional members may be missing.
template <class T, class M>
Field<T> member(std::string_view name, M T::*ptr) {
  return Field<T>{name, !is_optional_v<M>, [ptr](Reader& r, T& out) -> Result<void> {
                    auto v = Codec<M>::read(r);
                    if (!v) return fail(v.error());
                    out.*ptr = std::move(*v);
                    return {};
                  }};
}

// A whole document holding one value of type T, with nothing but white space after it.
template <class T>
Result<T> parse(std::string_view bytes) {
  Reader r(bytes);
  auto v = Codec<T>::read(r);
  if (!v) return v;
  if (auto e = r.end(); !e) return fail(e.error());
  return v;
}

// A whole document holding any JSON value.
Result<Value> parse_value(std::string_view bytes);

}  // namespace vornhold::json
