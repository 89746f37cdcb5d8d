#include "support/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vornhold::text {
namespace {

TEST(Text, Quoted) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"\t\r\n", R"("\t\r\n")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\x01\x1B\x7F", R"("\u{1}\u{1b}\u{7f}")"},
      {"it's", R"("it's")"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80\""},
      {"e\xCC\x81", "\"e\xCC\x81\""},  // combining mark: printable
      {"\xC2\x85", R"("\u{85}")"},     // next line (Cc)
      {"a\xE2\x80\x8D"
       "b",
       R"("a\u{200d}b")"},                                    // zero-width joiner (Cf)
      {"\xC2\xA0\xE3\x80\x80", R"("\u{a0}\u{3000}")"},        // space separators (Zs)
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u{2028}\u{2029}")"},  // Zl, Zp
      {"\xEE\x80\x80", R"("\u{e000}")"},                      // private use (Co)
      {"\xCD\xB8", R"("\u{378}")"},                           // unassigned (Cn)
      {"\xEF\xBB\xBF", R"("\u{feff}")"},                      // byte order mark (Cf)
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},  // invalid input shown lossily
  };
  for (const auto& c : cases) EXPECT_EQ(text::quoted(c.in), c.out) << c.in;
}

TEST(Text, Trim) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  1.2.3\r\n", "1.2.3"},
      {"a b", "a b"},
      {"\xC2\x85\xC2\xA0x y\xE3\x80\x80\xE2\x80\xA9", "x y"},
      {"\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A"
       "x\xE2\x80\xAF\xE2\x81\x9F\xE2\x80\xA8",
       "x"},
      // Zero-width space and the byte order mark are not white space.
      {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Text, Utf8Validity) {
  const struct {
    std::string in;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"", true, ""},
      {"ascii", true, "ascii"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {"\x80", false, "\xEF\xBF\xBD"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xE0\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", false,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
      {"\xE2\x82"
       "x",
       false, "\xEF\xBF\xBDx"},                 // cut short
      {"\xF0\x9F\x98", false, "\xEF\xBF\xBD"},  // cut at the end
      // Each maximal ill-formed subpart becomes one replacement character.
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       false,
       "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c\xEF\xBF\xBD\xEF\xBF\xBD"
       "d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(lossy_utf8(c.in), c.lossy) << c.in;
  }
}

}  // namespace
}  // namespace vornhold::text
