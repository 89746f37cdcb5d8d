// Small text helpers shared by messages, records and paths.
#pragma once

#include <string>
#include <string_view>

namespace vornhold::text {

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The text without Unicode white space (the White_Space property) at either end.
std::string_view trim(std::string_view utf8);

// Appends one code point (at most U+10FFFF, not a surrogate) encoded as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// The text in double quotes, the way messages and the launcher log quote values: backslash and
// double quote escaped with a backslash; tab, carriage return, line feed and NUL as \t \r \n \0;
// any other non-printable character as \u{hex} (lowercase); everything else unchanged.
std::string quoted(std::string_view utf8);

}  // namespace vornhold::text
