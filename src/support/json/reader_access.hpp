// The reader's structural layer, shared by the files that implement Reader.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/json/json.hpp"
#include "support/json/syntax.hpp"

namespace vornhold::json {

struct ReaderAccess {
  static detail::Cursor cursor(Reader& r) { return detail::Cursor(r.bytes_, r.index_); }

  // The error for a value of the wrong kind at the index (white space already skipped): the value
  // is read to name it, except that an array or object is named from its bracket alone.
  static std::string invalid_type_here(Reader& r, std::string_view expected);

  // Reads an array or object (the index at its bracket): enters one nesting level, runs `body`,
  // then always runs the closing step. The body's error wins over the closing step's; a body
  // error without position (`positioned` false) gets the index as the closing step left it.
  struct BodyError {
    std::string message;
    bool positioned;
  };
  using Body = std::expected<void, BodyError>;
  template <class F>
  static Result<void> nested(Reader& r, bool array, F&& body);

  // Whether another array element follows (handling the comma before it).
  static Result<bool> next_element(Reader& r, bool& first);
  // The next member's key, or nullopt at the closing brace; the colon after it is consumed by
  // `colon`, which callers may call after looking at the key.
  static Result<std::optional<std::string>> next_key(Reader& r, bool& first);
  static Result<void> colon(Reader& r);

  // Any value, stored in `out` or, when it is null, checked and dropped.
  static Result<void> any(Reader& r, Value* out);

  static Result<std::uint64_t> unsigned_number(Reader& r, std::uint64_t max, std::string_view name);

  static Result<void> enter(Reader& r);
  static void leave(Reader& r) { ++r.remaining_depth_; }
  // The closing step after an array's or object's body: consumes the closing bracket, or names
  // what stands in its place (the message is positioned just past the index it leaves).
  static std::optional<std::string_view> close(Reader& r, bool array);
};

template <class F>
Result<void> ReaderAccess::nested(Reader& r, bool array, F&& body) {
  if (auto e = enter(r); !e) return e;
  cursor(r).bump();
  Body done = body();
  const auto unclosed = close(r, array);
  leave(r);
  if (!done) {
    auto& e = done.error();
    return fail(e.positioned ? std::move(e.message) : cursor(r).error_at(e.message));
  }
  if (unclosed) return fail(cursor(r).error_peek(*unclosed));
  return {};
}

// The texts of values found where another kind was expected.
std::string invalid_type_text(const Value& found, std::string_view expected);
std::string invalid_value_text(const Value& found, std::string_view expected);

}  // namespace vornhold::json
