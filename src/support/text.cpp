#include "support/text.hpp"

#include <glib.h>

#include <array>
#include <cstdint>
#include <cstdio>

namespace vornhold::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kIllFormed = 0xFFFFFFFF;

// The range the second byte of a sequence must fall in, which depends on its lead byte: this is
// what rules out overlong forms, surrogates and code points past U+10FFFF.
struct Lead {
  int length;  // total bytes, 0 for a byte that cannot start a sequence
  unsigned char low;
  unsigned char high;
};

Lead lead_of(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Decodes the code point at `i` and moves past it. An ill-formed sequence gives kIllFormed and
// moves past its maximal subpart only (at least one byte), so that the byte which broke the
// sequence starts the next one.
char32_t decode(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  const Lead lead = lead_of(b);
  ++i;
  if (lead.length == 0) return kIllFormed;
  char32_t cp = b & (0xFF >> (lead.length + 1));
  for (int k = 1; k < lead.length; ++k) {
    if (i == s.size()) return kIllFormed;
    const auto c = static_cast<unsigned char>(s[i]);
    const unsigned char low = k == 1 ? lead.low : 0x80;
    const unsigned char high = k == 1 ? lead.high : 0xBF;
    if (c < low || c > high) return kIllFormed;
    cp = (cp << 6) | (c & 0x3F);
    ++i;
  }
  return cp;
}

// The encodings of the White_Space code points, which are all one to three bytes long.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

std::size_t leading_space(std::string_view s) {
  for (auto w : kWhiteSpace)
    if (s.starts_with(w)) return w.size();
  return 0;
}

std::size_t trailing_space(std::string_view s) {
  for (auto w : kWhiteSpace)
    if (s.ends_with(w)) return w.size();
  return 0;
}

bool printable(char32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp != 0x7F;
  switch (g_unichar_type(static_cast<gunichar>(cp))) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
    case G_UNICODE_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

void append_escaped(std::string& out, char32_t cp) {
  switch (cp) {
    case '\\':
      out += "\\\\";
      return;
    case '"':
      out += "\\\"";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\n':
      out += "\\n";
      return;
    case 0:
      out += "\\0";
      return;
    default:
      break;
  }
  if (printable(cp)) {
    append_utf8(out, cp);
    return;
  }
  std::array<char, 16> buf{};
  std::snprintf(buf.data(), buf.size(), "\\u{%x}", static_cast<unsigned>(cp));
  out += buf.data();
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    if (decode(bytes, i) == kIllFormed) return false;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t start = i;
    if (decode(bytes, i) == kIllFormed)
      append_utf8(out, kReplacement);
    else
      out.append(bytes.substr(start, i - start));
  }
  return out;
}

std::string_view trim(std::string_view utf8) {
  while (std::size_t n = leading_space(utf8)) utf8.remove_prefix(n);
  while (std::size_t n = trailing_space(utf8)) utf8.remove_suffix(n);
  return utf8;
}

std::string quoted(std::string_view utf8) {
  std::string out = "\"";
  out.reserve(utf8.size() + 2);
  std::size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = decode(utf8, i);
    append_escaped(out, cp == kIllFormed ? kReplacement : cp);
  }
  out += '"';
  return out;
}

}  // namespace vornhold::text
