// Signature checks of update packages, against signatures made here the way minisign makes them.
#include <sodium.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/app_context.h"
#include "shell/plugins/updater/minisign.h"
#include "minisign_test_key.h"

namespace {

using namespace app_lib::shell::plugins::updater;

using app_lib::test::b64;
using app_lib::test::TestKey;

// Splits the text at each newline and drops the newline, so "a\nb\n" gives "a" and "b" with no
// empty entry after them. The tests reach a part of a signature file by its index here: 1 is the
// signature, 2 the trusted comment, 3 the global signature.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

std::string join(const std::vector<std::string>& l) {
  std::string out;
  for (const auto& line : l) out += line + "\n";
  return out;
}

// Flips one bit of the decoded bytes of the signature file's line.
std::string flip_in_line(const std::string& signature, size_t line, size_t byte) {
  auto l = lines(signature);
  // Decoding first and encoding again keeps the line valid Base64 of the same length, so the check
  // has to fail on the signature and not on reading the file.
  auto decoded = decode_base64(l[line]);
  std::vector<unsigned char> bytes(decoded->begin(), decoded->end());
  bytes[byte] ^= 0x01;
  l[line] = b64(bytes);
  return join(l);
}

// The span points into the string and copies nothing, so the string must outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(UpdaterMinisign, VerifiesOnlyTheSignedPackageWithItsKey) {
  TestKey key, other;
  const std::string package = "the package bytes \x01\x02\x03";
  auto pub = parse_minisign_public_key(key.config_text());
  ASSERT_TRUE(pub) << pub.error();
  const std::string good = key.sign(package);

  std::string flipped_package = package;
  // Index 3 is the space after "the", 0x20, so the flip makes it a zero byte. The package keeps
  // its length, since std::string counts its bytes.
  flipped_package[3] ^= 0x20;
  auto tampered_comment = lines(good);
  tampered_comment[2] = "trusted comment: timestamp:2\tfile:p";

  struct Case {
    const char* name;
    std::string package;
    std::string signature;
    std::string error;  // empty: verifies
  } cases[] = {
      {"good, prehashed", package, good, ""},
      {"good, plain", package, key.sign(package, false), ""},
      {"good, CR LF lines", package, [&] {
         std::string s;
         for (auto& l : lines(good)) s += l + "\r\n";
         return s;
       }(), ""},
      {"wrong key id", package, other.sign(package), "The update was signed with a different key"},
      {"same key id, other key", package, [&] {
         // The copy signs as the other key but carries the first key's id, so it passes the id
         // comparison and has to be caught by the signature itself.
         TestKey impostor = other;
         std::copy(key.id, key.id + 8, impostor.id);
         return impostor.sign(package);
       }(), "The update signature does not match the package"},
      {"flipped byte in package", flipped_package, good, "The update signature does not match the package"},
      {"flipped byte in signature", package, flip_in_line(good, 1, 30), "The update signature does not match the package"},
      {"flipped byte in global signature", package, flip_in_line(good, 3, 5),
       "The update signature's trusted comment does not verify"},
      {"changed trusted comment", package, join(tampered_comment),
       "The update signature's trusted comment does not verify"},
      {"truncated", package, good.substr(0, good.size() / 2), "The update signature is malformed"},
      {"empty", package, "", "The update signature is malformed"},
      {"unknown algorithm", package, [&] {
         auto l = lines(good);
         auto blob = decode_base64(l[1]);
         std::vector<unsigned char> b(blob->begin(), blob->end());
         // The first two decoded bytes name the algorithm; changing the second leaves the length
         // and the key id intact.
         b[1] = 'X';
         l[1] = b64(b);
         return join(l);
       }(), "The update signature is malformed"},
  };
  for (const auto& c : cases) {
    auto result = verify_minisign(bytes_of(c.package), c.signature, *pub);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.name << ": " << result.error();
    } else {
      // A signature that verifies by mistake ends the test here, before error() is asked of a
      // result that has none.
      ASSERT_FALSE(result) << c.name;
      EXPECT_TRUE(result.error().starts_with(c.error)) << c.name << ": " << result.error();
    }
  }
}

TEST(UpdaterMinisign, ReadsTheConfiguredKeyForms) {
  TestKey key;
  auto encoded = key.config_text();
  auto file = decode_base64(encoded);
  ASSERT_TRUE(file);
  // The configured text is the whole key file in Base64. Decoded, it is a comment line and a key
  // line, and the key line alone must be accepted too.
  auto key_line = lines(*file)[1];
  for (const std::string& text : {encoded, *file, key_line}) {
    auto pub = parse_minisign_public_key(text);
    ASSERT_TRUE(pub) << text;
    EXPECT_TRUE(std::equal(pub->key_id.begin(), pub->key_id.end(), key.id));
  }
  // Cutting the key line to 20 characters leaves sound Base64, but it decodes to 15 bytes where a
  // minisign key has 42: two for the algorithm, 8 for the id and 32 for the key. The last input
  // fails for its third line.
  for (const std::string& bad : {std::string(), std::string("not base64!"), key_line.substr(0, 20),
                                 std::string("untrusted comment: x\n") + key_line + "\nextra\n"}) {
    auto pub = parse_minisign_public_key(bad);
    ASSERT_FALSE(pub) << bad;
    EXPECT_EQ(pub.error(), "The update public key is not a valid minisign key");
  }
}

TEST(UpdaterMinisign, TheConfiguredKeyParses) {
  auto config = app_lib::config::build_config();
  ASSERT_TRUE(config) << config.error();
  auto pub = parse_minisign_public_key(config->updater.pubkey);
  ASSERT_TRUE(pub) << pub.error();
  // The id minisign prints in the key file's comment.
  auto file = decode_base64(config->updater.pubkey);
  ASSERT_TRUE(file);
  // The text made from the parsed id must occur in the key file itself, which ties the byte order
  // used by minisign_key_id_text to the one minisign prints.
  EXPECT_NE(file->find(minisign_key_id_text(pub->key_id)), std::string::npos) << *file;
}

}  // namespace
