// The page served from the launcher's scheme: the carried files, decompressed, as the build
// configured them, and nothing else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/page_files.hpp"
#include "shell_driver.hpp"
#include "support/json/json.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::testing {
namespace {

// Expected bodies are read from the build's ui output directory, so the served page is compared
// byte for byte with what the build configured, not with a copy kept in the test.
std::string built_page_file(const std::string& name) {
  return read_file(std::filesystem::path(VORNHOLD_BINARY_DIR) / "ui" / name);
}

// Gives "<missing>" when the member is absent or not a string, so a null content-type header shows
// up as a readable mismatch instead of a crash.
std::string text_of(const json::Value& reply, std::string_view key) {
  const json::Value* member = reply.find(key);
  return member && member->string() ? *member->string() : "<missing>";
}

// One fetch from the page and what it must yield; each case sets exactly one of built_file and
// body.
struct Fetched {
  const char* path;  // as the page asks for it, relative to index.html
  int status;
  const char* content_type;
  const char* built_file;  // the expected body is this file of build/ui, or else `body`
  const char* body;
};

TEST(PageScheme, ServesTheCarriedFilesAndNothingElse) {
  TestCommands commands;
  ShellUnderTest shell(commands);
  ASSERT_TRUE(shell.built);
  EXPECT_STREQ(webkit_web_view_get_uri(shell.view()), "vornhold://localhost/index.html");

  // A query string is dropped when mapping to a file, so "style.css?v=2" serves style.css. The
  // refused names are a file not carried, the directory itself, a change of case and a trailing
  // slash. Each refusal is a 404 with a plain-text "not found".
  const Fetched cases[] = {
      {"index.html", 200, "text/html; charset=utf-8", "index.html", nullptr},
      {"style.css", 200, "text/css; charset=utf-8", "style.css", nullptr},
      {"js/launcher.js", 200, "text/javascript; charset=utf-8", "js/launcher.js", nullptr},
      {"style.css?v=2", 200, "text/css; charset=utf-8", "style.css", nullptr},
      {"favicon.ico", 404, "text/plain; charset=utf-8", nullptr, "not found"},
      {"./", 404, "text/plain; charset=utf-8", nullptr, "not found"},
      {"INDEX.HTML", 404, "text/plain; charset=utf-8", nullptr, "not found"},
      {"js/launcher.js/", 404, "text/plain; charset=utf-8", nullptr, "not found"},
  };
  for (const auto& c : cases) {
    // The path goes into the script as a JSON string literal, so quotes in it cannot break the
    // script; run_script serialises the returned object.
    auto reply = run_script(
        shell.view(), std::string("const r = await fetch(") + json::write(json::Value(c.path)) +
                          ");\n"
                          "return { status: r.status, type: "
                          "r.headers.get('content-type'), body: await r.text() };");
    ASSERT_TRUE(reply) << c.path << ": " << reply.error();
    auto value = json::parse_value(*reply);
    ASSERT_TRUE(value) << *reply;
    EXPECT_EQ(*value->find("status"), json::Value(c.status)) << c.path;
    EXPECT_EQ(text_of(*value, "type"), c.content_type) << c.path;
    // A served file must match the built file in full, which shows it was decompressed with
    // nothing cut off or added.
    EXPECT_EQ(text_of(*value, "body"), c.built_file ? built_page_file(c.built_file) : c.body)
        << c.path;
  }

  // The start page is the document itself, decoded as UTF-8 HTML.
  auto document = run_script(shell.view(),
                             "return [document.contentType, document.characterSet, "
                             "document.documentElement.outerHTML.length > 0];");
  ASSERT_TRUE(document) << document.error();
  // The expected text is JSON.stringify's output for the array, with no spaces, so this is an
  // exact text comparison.
  EXPECT_EQ(*document, R"(["text/html","UTF-8",true])");
}

// Runs the real brotli tool on `data`.
std::string brotli_of(const TempDir& dir, const std::string& data) {
  // The same two file names in dir are reused on every call; --force lets brotli overwrite the
  // previous in.br.
  write_file(dir / "in", data);
  std::string command = "brotli --quality=11 --force --output=" + (dir / "in.br").string() + " " +
                        (dir / "in").string();
  // A missing brotli tool or a failed run gives a nonzero status, and the throw ends the test
  // instead of letting it read an old in.br.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("brotli failed");
  return read_file(dir / "in.br");
}

Result<std::string> decompress(const std::string& compressed) {
  // Views the string's bytes as unsigned char without copying; the span is valid only for the
  // duration of this call.
  return shell::brotli_decompress(
      {reinterpret_cast<const unsigned char*>(compressed.data()), compressed.size()});
}

TEST(PageFiles, DecompressWholeFilesAndRefuseDamagedOnes) {
  TempDir dir;
  std::string empty;
  // Several times the decoder's output step, with little repetition so it stays large.
  std::string large;
  // The product wraps in unsigned arithmetic, which scatters the digits: i = 1 gives 2654435761,
  // and i = 2 gives 5308871522 - 4294967296 = 1013904226. The loop stops at the first size of
  // 300,000 bytes or more.
  for (unsigned i = 0; large.size() < 300'000; ++i) large += std::to_string(i * 2654435761u) + ",";

  // The empty input checks that a stream holding no data decodes to an empty string instead of
  // failing.
  for (const std::string& original : {empty, std::string("<!doctype html>\n"), large}) {
    auto back = decompress(brotli_of(dir, original));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, original);
  }

  // Cutting the stream in half makes it end early, and one extra byte after a complete stream must
  // be refused rather than ignored.
  std::string compressed = brotli_of(dir, large);
  const struct {
    std::string data;
    std::string error;
  } damaged[] = {
      {compressed.substr(0, compressed.size() / 2), "brotli: truncated stream"},
      {compressed + "x", "brotli: data after the end of the stream"},
      {"\xff\xff\xff\xff not brotli", ""},  // the decoder's own words follow "brotli: "
  };
  for (const auto& d : damaged) {
    auto out = decompress(d.data);
    ASSERT_FALSE(out);
    // An empty expected error means the message comes from the decoder library, so only its prefix
    // is checked.
    if (d.error.empty())
      EXPECT_TRUE(out.error().starts_with("brotli: ")) << out.error();
    else
      EXPECT_EQ(out.error(), d.error);
  }
}

}  // namespace
}  // namespace vornhold::testing
