/*
 * Checks how the extractor turns raw ZIP entry names into paths below the destination. Each
 * parameterised case writes its entries with extract() and compares tree_below's set with the
 * expected one: directories end in '/' and files read "path=content". The cases cover separators,
 * leading slashes, "." and ".." parts, empty parts, directory entries, repeated paths, and how
 * name bytes are decoded with and without the UTF-8 flag. Two further tests check that a Unicode
 * Path extra field never renames an entry, and that every byte from 0x80 to 0xFF decodes as the C
 * library's CP437 converter decodes it.
 */
#include <iconv.h>

#include "extraction_fixture.hpp"

namespace vornhold::testing {
namespace {

// One test instance. label names it, entries are written in this order, and tree lists the exact
// expected result, so any extra file or directory makes the case fail.
struct NameCase {
  std::string label;
  std::vector<ZipFixtureEntry> entries;
  std::set<std::string> tree;
};

// Lets gtest print only the label for a failing parameter, instead of dumping raw entry bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class EntryNames : public ExtractionTest<::testing::TestWithParam<NameCase>> {};

// Only success and the final tree are checked. Skipped entries must not fail the whole extraction,
// as the trailing "after" entries in two cases show.
TEST_P(EntryNames, BecomeRelativePathsBelowTheDestination) {
  auto result = extract(GetParam().entries);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(tree_below(destination()), GetParam().tree);
}

// A ".." part drops the whole entry rather than clamping it, with either separator. A repeated
// path keeps the later data, and the shorter second content also shows the file is truncated. The
// lambda makes each label the instance name, so labels may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, EntryNames,
    ::testing::Values(
        NameCase{"backslashes_separate",
                 {{.name = "bin\\game\\data.pak", .data = "pak"}},
                 {"bin/", "bin/game/", "bin/game/data.pak=pak"}},
        NameCase{"leading_slashes_root_nothing",
                 {{.name = "/abs/one", .data = "1"}, {.name = "///abs/two", .data = "2"}},
                 {"abs/", "abs/one=1", "abs/two=2"}},
        NameCase{"parent_parts_skip_the_entry",
                 {{.name = "../evil", .data = "e"},
                  {.name = "a/../../evil", .data = "e"},
                  {.name = "a/..", .data = "e"},
                  {.name = "a\\..\\evil", .data = "e"},
                  {.name = "after", .data = "ok"}},
                 {"after=ok"}},
        NameCase{"dots_and_empty_parts_drop",
                 {{.name = "./a/./b", .data = "x"}, {.name = "c//d\\\\e", .data = "y"}},
                 {"a/", "a/b=x", "c/", "c/d/", "c/d/e=y"}},
        NameCase{"dots_inside_a_part_are_plain_text",
                 {{.name = "..a/b..", .data = "x"}},
                 {"..a/", "..a/b..=x"}},
        NameCase{"trailing_separator_makes_a_directory_without_data",
                 {{.name = "docs/", .data = "not read"}, {.name = "more\\"}, {.name = "x/y/z/"}},
                 {"docs/", "more/", "x/", "x/y/", "x/y/z/"}},
        NameCase{"names_of_nothing_are_skipped",
                 {{.name = "/"},
                  {.name = "//"},
                  {.name = "."},
                  {.name = "./"},
                  {.name = "after", .data = "ok"}},
                 {"after=ok"}},
        NameCase{"same_path_twice_keeps_the_later_content",
                 {{.name = "a\\b", .data = "the first, longer content"},
                  {.name = "a/b", .data = "second"}},
                 {"a/", "a/b=second"}},
        NameCase{"unflagged_names_are_code_page_437",
                 {{.name = "\x80\x82\xE1\xFF.txt", .data = "x"},
                  {.name = "caf\xC3\xA9", .data = "y"},
                  {.name = "dir\\\x8E", .data = "z"}},
                 {"\u00C7\u00E9\u00DF\u00A0.txt=x", "caf\u251C\u2310=y", "dir/", "dir/\u00C4=z"}},
        NameCase{"flagged_names_are_utf8",
                 {{.name = "caf\xC3\xA9/\xE2\x82\xAC", .data = "x", .utf8_name = true}},
                 {"caf\u00E9/", "caf\u00E9/\u20AC=x"}}),
    [](const auto& info) { return info.param.label; });

using UnicodePathField = ExtractionTest<>;

// The entry's own flag and bytes name it; an Info-ZIP Unicode Path field, even one whose CRC-32
// matches the raw name, renames nothing.
TEST_F(UnicodePathField, DoesNotDecideTheName) {
  // The second entry sets 0x0800, the general-purpose bit that marks a name as UTF-8, so each
  // decoding path meets an extra field whose CRC matches its raw name.
  write_raw_zip(archive(), {{.name = "caf\x82.txt",
                             .data = "x",
                             .extra = unicode_path_extra("caf\x82.txt", "other.txt")},
                            {.name = "\xE2\x82\xAC",
                             .data = "y",
                             .flags = 0x0800,
                             .extra = unicode_path_extra("\xE2\x82\xAC", "another.txt")}});
  auto result = extract();
  ASSERT_TRUE(result) << result.error();
  // Both names come from the entry's own bytes, the first through code page 437 and the second as
  // UTF-8. Neither name from the extra field appears.
  EXPECT_EQ(tree_below(destination()), (std::set<std::string>{"caf\u00E9.txt=x", "\u20AC=y"}));
}

// The expected text comes from the C library's own converter, not from the table under test.
std::string cp437_by_iconv(const std::string& bytes) {
  // iconv_open returns (iconv_t)-1 when the pair is unsupported. Throwing then fails the test
  // instead of comparing against nothing.
  iconv_t converter = iconv_open("UTF-8", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP437 converter");
  // Four output bytes per input byte is enough, because CP437 maps each byte to one character and
  // no UTF-8 character is longer than four bytes.
  std::string in = bytes, out(bytes.size() * 4, '\0');
  char* in_at = in.data();
  char* out_at = out.data();
  std::size_t in_left = in.size(), out_left = out.size();
  // One call converts the whole buffer. On success out_left holds the unused tail of out, which is
  // trimmed below.
  std::size_t rc = iconv(converter, &in_at, &in_left, &out_at, &out_left);
  iconv_close(converter);
  if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error("iconv failed");
  out.resize(out.size() - out_left);
  return out;
}

using CodePage437 = ExtractionTest<>;

TEST_F(CodePage437, EveryUpperHalfByteDecodesAsTheCodePageDoes) {
  // 0x80 to 0xBF and 0xC0 to 0xFF give 64 bytes per name. None of them is a separator or a dot, so
  // each name stays one file. Each byte becomes at most three UTF-8 bytes, so a name is at most
  // 192 bytes, below the usual 255-byte limit for a file name.
  std::string low, high;  // two names, each short enough for one file name
  for (int b = 0x80; b < 0xC0; ++b) low.push_back(static_cast<char>(b));
  for (int b = 0xC0; b < 0x100; ++b) high.push_back(static_cast<char>(b));
  auto result = extract({{.name = low, .data = "1"}, {.name = high, .data = "2"}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(tree_below(destination()),
            (std::set<std::string>{cp437_by_iconv(low) + "=1", cp437_by_iconv(high) + "=2"}));
}

}  // namespace
}  // namespace vornhold::testing
