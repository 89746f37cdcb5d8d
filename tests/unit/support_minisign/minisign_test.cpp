// Minisign keys and signatures: files made by the real minisign tool and by libsodium in the test,
// against the verifier.
#include "support/minisign/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "build_settings.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::support::minisign {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The message decode_signature and decode_public_key give for malformed text. unsupported is given
// instead when the text is well formed but names another algorithm.
constexpr std::string_view invalid_encoding = "Invalid encoding in minisign data";
constexpr std::string_view unsupported =
    "This signature algorithm is not supported by this implementation";

// Standard base64 with padding. libsodium's encoded length counts a terminating NUL, which is
// written into the string and then removed.
std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// Splits on line feeds only, so a carriage return stays at the end of its line, and a final line
// feed adds no empty last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Appends end after every line, the last included, so join(lines_of(text)) reproduces any text
// that ended in a line feed.
std::string join(const std::vector<std::string>& lines, std::string_view end = "\n") {
  std::string out;
  for (const auto& line : lines) out += line + std::string(end);
  return out;
}

// Input comes from /dev/null and all output is discarded, so the tool cannot wait for input. A
// non-zero exit status fails the test and shows the command.
void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " </dev/null >/dev/null 2>&1").c_str()), 0) << command;
}

// A key pair made with libsodium, signing the way minisign does, so a test can make signatures
// the tool would not (another key, the same key id over another key).
struct SodiumSigner {
  // An eight-byte id, the same in every signer, so two signers differ only in their keys.
  std::string key_id = "\x11\x22\x33\x44\x55\x66\x77\x88";
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];

  // Each signer gets a fresh random Ed25519 key pair.
  SodiumSigner() {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init");
    crypto_sign_keypair(public_key, secret_key);
  }

  // "Ed", the eight-byte id and the 32-byte public key make 42 bytes, which are encoded as the key
  // line.
  std::string public_key_text() const {
    return base64("Ed" + key_id + std::string(reinterpret_cast<const char*>(public_key), 32));
  }

  // A detached 64-byte Ed25519 signature over exactly the given bytes.
  std::string sign(std::string_view message) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_key);
    return std::string(reinterpret_cast<const char*>(signature), sizeof signature);
  }

  // The data's 64-byte BLAKE2b digest is signed. The signature line holds "ED", the key id and
  // that signature, 74 bytes in all. The global signature covers those signature bytes followed by
  // the comment text without its label. The result is four lines, each ending in a line feed.
  std::string signature_file(std::string_view data, const std::string& comment) const {
    unsigned char digest[64];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    const std::string signature = sign(std::string_view(reinterpret_cast<char*>(digest), 64));
    return join({"untrusted comment: made in the test", base64("ED" + key_id + signature),
                 "trusted comment: " + comment, base64(sign(signature + comment))});
  }
};

class MinisignTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. It writes the data, makes a key pair with the tool, and signs
  // the data twice: once prehashed and once with -l in the legacy form. Both signatures carry the
  // trusted comment "release 7".
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const auto d = dir_->path().string();
    write_file(*dir_ / "data", data_);
    // -W makes a key without a password, so the signing commands need no input.
    run("cd " + d + " && minisign -G -W -p tool.pub -s tool.key");
    run("cd " + d + " && minisign -S -s tool.key -m data -x prehashed.minisig -t 'release 7'");
    run("cd " + d + " && minisign -S -l -s tool.key -m data -x legacy.minisig -t 'release 7'");
    // The second line of the key file is the base64 key; the first is its comment.
    tool_key_ = lines_of(read_file(*dir_ / "tool.pub")).at(1);
    prehashed_ = read_file(*dir_ / "prehashed.minisig");
    legacy_ = read_file(*dir_ / "legacy.minisig");
  }
  static void TearDownTestSuite() { delete dir_; }

  // Shared by every test in the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
  static inline TempDir* dir_ = nullptr;
  static inline const std::string data_ = "{\"schema\":1,\"client\":{\"version\":\"1.4.2\"}}\n";
  static inline std::string tool_key_, prehashed_, legacy_;
};

// Which error appears depends on what differs. A different key id gives key_id_mismatch. A
// matching id over another key, or changed data, gives signature_invalid. An intact data signature
// under a changed trusted comment gives global_signature_invalid. Legacy signatures are refused
// even when they are correct.
TEST_F(MinisignTest, VerifiesOnlyAnUntouchedPrehashedSignatureByTheTrustedKey) {
  const SodiumSigner other;
  const auto tool_key_id = decode_public_key(tool_key_).value().key_id;
  // The other key's Ed25519 key under the tool key's id: the id matches, the key does not.
  const std::string same_id_other_key =
      base64("Ed" + std::string(tool_key_id.begin(), tool_key_id.end()) +
             std::string(reinterpret_cast<const char*>(other.public_key), 32));
  // Replaces the third line, the trusted comment, and leaves both signatures as they were, so only
  // the global signature stops matching.
  auto with_comment = [](std::string file, const std::string& comment) {
    auto lines = lines_of(file);
    lines[2] = "trusted comment: " + comment;
    return join(lines);
  };
  std::string changed_data = data_;
  // Flips the lowest bit of the sixth byte; the length stays the same.
  changed_data[5] ^= 0x01;

  // An empty outcome means the signature must be accepted.
  const std::optional<VerifyError> accepted;
  struct Case {
    const char* name;
    std::string key;
    std::string signature;
    std::string data;
    std::optional<VerifyError> outcome;
  } cases[] = {
      {"tool signature", tool_key_, prehashed_, data_, accepted},
      {"CR LF line ends", tool_key_, join(lines_of(prehashed_), "\r\n"), data_, accepted},
      {"no line end after the last line", tool_key_, prehashed_.substr(0, prehashed_.size() - 1),
       data_, accepted},
      {"signature made in the test", other.public_key_text(),
       other.signature_file(data_, "release 7"), data_, accepted},
      {"empty data", other.public_key_text(), other.signature_file("", "c"), "", accepted},
      {"legacy signature", tool_key_, legacy_, data_, VerifyError::legacy_signature},
      {"another key", other.public_key_text(), prehashed_, data_, VerifyError::key_id_mismatch},
      {"same key id, another key", same_id_other_key, prehashed_, data_,
       VerifyError::signature_invalid},
      {"one byte of data changed", tool_key_, prehashed_, changed_data,
       VerifyError::signature_invalid},
      {"data with a byte more", tool_key_, prehashed_, data_ + " ", VerifyError::signature_invalid},
      {"trusted comment changed", tool_key_, with_comment(prehashed_, "release 8"), data_,
       VerifyError::global_signature_invalid},
      {"trusted comment emptied", tool_key_, with_comment(prehashed_, ""), data_,
       VerifyError::global_signature_invalid},
  };
  // Key and signature must decode in every case, so each expected failure here comes from verify
  // and not from decoding.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = decode_public_key(c.key);
    auto signature = decode_signature(c.signature);
    ASSERT_TRUE(key) << key.error();
    ASSERT_TRUE(signature) << signature.error();
    auto result = verify(*key, *signature, c.data);
    if (c.outcome)
      EXPECT_EQ(result, std::unexpected(*c.outcome));
    else
      EXPECT_TRUE(result);
  }
}

TEST_F(MinisignTest, TheToolAcceptsTheSignaturesMadeInTheTest) {
  // Keeps the in-test signer honest: what it makes is what minisign itself verifies.
  const SodiumSigner signer;
  // The public key is passed inline with -P, so no key file is needed, and run fails the test if
  // the tool exits non-zero.
  write_file(*dir_ / "sodium.minisig", signer.signature_file(data_, "made here"));
  run("cd " + dir_->path().string() + " && minisign -V -H -x sodium.minisig -m data -P " +
      signer.public_key_text());
}

// Each case changes one part of the tool's prehashed file and must be refused. Only the untrusted
// comment line may hold anything at all.
TEST_F(MinisignTest, DecodesSignatureFilesExactly) {
  const auto lines = lines_of(prehashed_);
  // A copy of the file's lines with the line at index replaced, joined with line feeds.
  auto replaced = [&](std::size_t index, const std::string& line) {
    auto copy = lines;
    copy[index] = line;
    return join(copy);
  };
  const std::string& signature_line = lines[1];
  // The last character before "=" carries two unused bits; setting the lowest one keeps the bytes
  // but is not the canonical encoding.
  std::string non_canonical = signature_line;
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // 74 bytes encode as 100 characters ending in a single =, so the character at size() - 2 is the
  // last one carrying data.
  char& last = non_canonical[non_canonical.size() - 2];
  // A canonical encoding leaves the two unused bits at zero, so the index is a multiple of four.
  // XOR 1 sets its lowest bit; for example, index 0 (A) becomes 1 (B).
  last = alphabet[alphabet.find(last) ^ 1];
  // Decodes the signature line, swaps its first two bytes, the algorithm id, for id, and encodes
  // the result again, so nothing but the algorithm differs.
  auto algorithm = [&](std::string_view id) {
    std::string bytes(74, '\0');
    unsigned char raw[74];
    size_t length = 0;
    sodium_base642bin(raw, sizeof raw, signature_line.data(), signature_line.size(), nullptr,
                      &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    bytes.assign(reinterpret_cast<char*>(raw), length);
    bytes.replace(0, 2, id);
    return base64(bytes);
  };

  struct Case {
    const char* name;
    std::string text;
    std::string_view error;
  } cases[] = {
      {"empty", "", invalid_encoding},
      {"three lines", join({lines[0], lines[1], lines[2]}), invalid_encoding},
      {"three lines and an empty one", join({lines[0], lines[1], lines[2]}) + "\n",
       invalid_encoding},
      {"space inside the signature",
       replaced(1, signature_line.substr(0, 10) + " " + signature_line.substr(10)),
       invalid_encoding},
      {"CR at the end of the last line", prehashed_.substr(0, prehashed_.size() - 1) + "\r",
       invalid_encoding},
      {"character outside base64", replaced(1, "*" + signature_line.substr(1)), invalid_encoding},
      {"padding missing", replaced(1, signature_line.substr(0, signature_line.size() - 1)),
       invalid_encoding},
      {"padding doubled", replaced(1, signature_line + "="), invalid_encoding},
      {"non-canonical last character", replaced(1, non_canonical), invalid_encoding},
      {"73 signature bytes", replaced(1, base64(std::string(73, 'E'))), invalid_encoding},
      {"75 signature bytes", replaced(1, base64(std::string(75, 'E'))), invalid_encoding},
      {"unknown algorithm", replaced(1, algorithm("EX")), unsupported},
      {"algorithm in small letters", replaced(1, algorithm("ed")), unsupported},
      {"trusted comment without its label", replaced(2, "release 7"), invalid_encoding},
      {"trusted comment label without space", replaced(2, "trusted comment:release 7"),
       invalid_encoding},
      {"63 global signature bytes", replaced(3, base64(std::string(63, 'x'))), invalid_encoding},
      {"global signature not base64", replaced(3, "not base64!"), invalid_encoding},
  };
  // The three-line file lacks the global signature line. A lone carriage return ending the last
  // line is refused, although CR LF line ends throughout verify in the test above. Signatures must
  // be exactly 74 bytes and global signatures exactly 64.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = decode_signature(c.text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }

  // The untrusted comment line is not checked, and the trusted comment comes back without its
  // label.
  auto decoded = decode_signature(replaced(0, "any untrusted text at all"));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->trusted_comment, "release 7");
}

TEST_F(MinisignTest, DecodesPublicKeys) {
  // The key line decodes to 42 bytes: two for the algorithm, eight for the key id and 32 for the
  // Ed25519 key.
  const auto bytes = [&] {
    unsigned char raw[42];
    size_t length = 0;
    sodium_base642bin(raw, sizeof raw, tool_key_.data(), tool_key_.size(), nullptr, &length,
                      nullptr, sodium_base64_VARIANT_ORIGINAL);
    return std::string(reinterpret_cast<char*>(raw), length);
  }();
  struct Case {
    const char* name;
    std::string text;
    std::string_view error;  // empty: decodes
  } cases[] = {
      {"as printed", tool_key_, ""},
      {"white space around it", " \t" + tool_key_ + "\r\n", ""},
      {"the build's key", std::string(build::minisign_public_key), ""},
      {"one character short", tool_key_.substr(1), invalid_encoding},
      {"white space inside", tool_key_.substr(0, 20) + " " + tool_key_.substr(20),
       invalid_encoding},
      {"the whole key file", read_file(*dir_ / "tool.pub"), invalid_encoding},
      {"41 bytes", base64(bytes.substr(0, 41)), invalid_encoding},
      {"prehashed identifier", base64("ED" + bytes.substr(2)), unsupported},
      {"unknown identifier", base64("Xd" + bytes.substr(2)), unsupported},
  };
  // White space around the key is accepted but not inside it, and the whole key file with its
  // comment line is refused. "ED", the prehashed signature id, is unsupported as a key algorithm.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = decode_public_key(c.text);
    if (c.error.empty())
      EXPECT_TRUE(result) << result.error();
    else
      EXPECT_EQ(result, std::unexpected(std::string(c.error)));
  }
  // The decoded id and key are the bytes after the two-byte algorithm prefix, split after the
  // first eight.
  auto key = decode_public_key(tool_key_).value();
  EXPECT_EQ(std::string(key.key_id.begin(), key.key_id.end()), bytes.substr(2, 8));
  EXPECT_EQ(std::string(key.key.begin(), key.key.end()), bytes.substr(10));
}

}  // namespace
}  // namespace vornhold::support::minisign
