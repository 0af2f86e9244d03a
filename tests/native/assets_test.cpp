// Embedded web assets: lookup with Brotli decoding and the resolution of request paths, on a small
// table made here, and the real table compiled into the program.
#include <brotli/encode.h>
#include <sodium.h>

#include <gtest/gtest.h>

#include "config/app_context.h"
#include "shell/prepared_assets.h"
#include "base/logging.h"

namespace app_lib::config {
namespace {

// The size variable goes in as the buffer's capacity and comes back as the stream's length.
// Without the final resize, unused zero bytes would remain behind the stream.
std::string compress(const std::string& plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const uint8_t*>(plain.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Bytes that do not compress, so the stream spans many 4,096-byte working buffers.
std::string noise(std::size_t n) {
  std::string s(n, '\0');
  // A fixed start value gives the same bytes on every run. It must not be zero, because the shifts
  // and XORs below would then yield zero forever.
  std::uint32_t x = 2463534242u;
  for (auto& c : s) {
    // Each step works on the result of the one before, and the comma operator guarantees that
    // order. Only the low byte of the 32-bit state goes into the string.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

class AssetsTest : public ::testing::Test {
 protected:
  // The order of the first calls matters: a later test takes entries[1] and expects it to be the
  // script. The last three entries are damaged on purpose: a stream cut in half, a valid stream
  // with four extra bytes, and bytes that are not Brotli.
  void SetUp() override {
    add("/index.html", "<!doctype html><div id=root></div>");
    add("/assets/app.js", "console.log(1)");
    add("/assets/style.css", "body{}");
    add("/logo.png", "\x89PNG");
    add("/docs.html", "docs page");
    add("/guide/index.html", "guide page");
    add("/a b.txt", "with a space");
    add("/caf\xC3\xA9.txt", "accented");
    // The key holds the UTF-8 form of U+FFFD, so a request for "/%FF.txt" finds it once its
    // invalid byte has been replaced.
    add("/\xEF\xBF\xBD.txt", "replacement");
    add("/big.bin", big_);
    std::string broken = compress("this stream is cut short, well before its end");
    add_stream("/broken.js", broken.substr(0, broken.size() / 2));
    add_stream("/trailing.js", compress("fine") + "junk");
    add_stream("/garbage.js", "\xff\xff\xff\xff not brotli at all");
  }

  void add(const std::string& key, const std::string& plain) { add_stream(key, compress(plain)); }
  // The table entry keeps a raw pointer to the stream's bytes. Each string therefore has its own
  // heap object: when the vector grows only the unique_ptrs move, whereas a short string stored
  // directly would take its inline bytes to a new address.
  void add_stream(const std::string& key, std::string stream) {
    streams_.push_back(std::make_unique<std::string>(std::move(stream)));
    table_.entries.push_back({key, reinterpret_cast<const unsigned char*>(streams_.back()->data()),
                              streams_.back()->size()});
  }

  // At 300,000 bytes the decoded data needs 74 fills of a 4,096-byte buffer, since 73 hold only
  // 299,008.
  std::string big_ = noise(300'000);
  std::vector<std::unique_ptr<std::string>> streams_;
  AssetTable table_;
};

TEST_F(AssetsTest, GetFindsExactKeysAndTreatsDamagedStreamsAsMissing) {
  // Lookup is by the exact key: case, the leading slash and a trailing space all count, and none
  // of the page fallbacks of resolve_request apply.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/index.html", "<!doctype html><div id=root></div>"},
      {"/assets/app.js", "console.log(1)"},
      {"/Index.html", std::nullopt},
      {"/INDEX.HTML", std::nullopt},
      {"index.html", std::nullopt},
      {"/index.html ", std::nullopt},
      {"/broken.js", std::nullopt},
      {"/trailing.js", std::nullopt},
      {"/garbage.js", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [key, expected] : cases) {
    SCOPED_TRACE(key);
    auto got = table_.get(key);
    // A mismatch ends the test here, so the dereference below is reached only when both sides hold
    // a value.
    ASSERT_EQ(got.has_value(), expected.has_value());
    if (expected) {
      EXPECT_EQ(text_of(*got), *expected);
    }
  }
  auto big = table_.get("/big.bin");
  ASSERT_TRUE(big);
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 300,000 bytes.
  EXPECT_TRUE(text_of(*big) == big_);
}

TEST_F(AssetsTest, ResolvesRequestPathsWithFallbacksEndingAtThePage) {
  const std::string page = "<!doctype html><div id=root></div>";
  struct Case {
    const char* path;
    std::string body;
    const char* mime;
  };
  // A trailing slash is ignored, "/docs" finds "/docs.html", "/guide" finds "/guide/index.html",
  // and whatever is left gets the page. "/Index.html" also ends there by fallback, not by ignoring
  // case, and a stream that fails to decode counts as missing.
  const Case cases[] = {
      {"/", page, "text/html"},
      {"", page, "text/html"},
      {"/index.html", page, "text/html"},
      {"/index.html/", page, "text/html"},
      {"/assets/app.js", "console.log(1)", "text/javascript"},
      {"/assets/app.js/", "console.log(1)", "text/javascript"},
      {"/assets/style.css", "body{}", "text/css"},
      {"/logo.png", "\x89PNG", "image/png"},
      {"/docs", "docs page", "text/html"},
      {"/guide", "guide page", "text/html"},
      {"/guide/", "guide page", "text/html"},
      {"/nothing", page, "text/html"},
      {"/nothing.js", page, "text/html"},
      {"/assets/missing.css", page, "text/html"},
      {"/Index.html", page, "text/html"},
      {"/a%20b.txt", "with a space", "text/plain"},
      {"/caf%C3%A9.txt", "accented", "text/plain"},
      {"/caf%c3%a9.txt", "accented", "text/plain"},
      {"/%FF.txt", "replacement", "text/plain"},
      {"/%zz", page, "text/html"},
      {"/broken.js", page, "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto served = table_.resolve_request(c.path);
    ASSERT_TRUE(served);
    EXPECT_EQ(text_of(served->bytes), c.body);
    // The type follows the asset that was served, not the path requested: "/nothing.js" gets the
    // page and so "text/html".
    EXPECT_EQ(served->mime_type, c.mime);
  }
}

TEST_F(AssetsTest, FailsWithAnErrorRecordOnlyWhenThePageItselfIsMissing) {
  AssetTable no_page;
  // The copied entry still points at bytes owned by the fixture's streams_, which outlives this
  // table.
  no_page.entries.push_back(table_.entries[1]);  // the script only
  std::vector<std::string> errors;
  // The observer holds a reference to the local errors vector, so it has to be removed before the
  // test returns. The checks in between are EXPECTs, which carry on after a failure and so still
  // reach that reset.
  logging::set_observer([&](logging::Level level, std::string_view, std::string_view message) {
    if (level == logging::Level::Error) errors.emplace_back(message);
  });
  EXPECT_TRUE(no_page.resolve_request("/assets/app.js"));
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(no_page.resolve_request("/"));
  EXPECT_FALSE(no_page.resolve_request("/nothing"));
  logging::set_observer(nullptr);
  // One error for each of the two requests that had no page to fall back on; the script request
  // added none.
  EXPECT_EQ(errors.size(), 2u);
}

TEST_F(AssetsTest, PreparedAssetsServeTheirUsesThenLeaveTheRequestToTheTable) {
  // The last argument is how many times each asset may be taken. Two of the four keys cannot be
  // prepared, and they must not hinder the others.
  shell::PreparedAssets prepared(table_, {"/index.html", "/big.bin", "/broken.js", "/missing.js"}, 2);
  // Waits for the preparation to end, so the results of take below do not depend on timing.
  prepared.wait();
  for (int use = 0; use < 2; ++use) {
    auto page = prepared.take("/index.html");
    ASSERT_TRUE(page) << "use " << use;
    EXPECT_EQ(text_of(*page), "<!doctype html><div id=root></div>");
    auto big = prepared.take("/big.bin");
    ASSERT_TRUE(big);
    EXPECT_EQ(text_of(*big), big_);
  }
  EXPECT_FALSE(prepared.take("/index.html")) << "its uses are spent";
  // What cannot be decoded, or is not there, is left to the table, which says why.
  EXPECT_FALSE(prepared.take("/broken.js"));
  EXPECT_FALSE(prepared.take("/missing.js"));
  EXPECT_FALSE(prepared.take("/assets/app.js")) << "not asked for";
}

TEST_F(AssetsTest, ReleasedPreparedAssetsServeNothing) {
  // Five uses are allowed and none is spent, so the empty results below come from release and not
  // from the count.
  shell::PreparedAssets prepared(table_, {"/index.html", "/big.bin"}, 5);
  prepared.wait();
  prepared.release();
  EXPECT_FALSE(prepared.take("/index.html"));
  EXPECT_FALSE(prepared.take("/big.bin"));
}

TEST(PercentDecoding, InvalidUtf8BecomesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  // Incomplete or non-hex escapes stay as they are. A sequence cut short, such as E2 82, gives one
  // replacement character, while bytes that cannot begin or continue a valid sequence give one
  // each: two for C0 AF, three for the surrogate ED A0 80.
  const std::pair<const char*, std::string> cases[] = {
      {"/plain/path", "/plain/path"},
      {"%41%62", "Ab"},
      {"%20", " "},
      {"%", "%"},
      {"%4", "%4"},
      {"%G1", "%G1"},
      {"%E2%82%AC", "\xE2\x82\xAC"},
      {"%E2%82", fffd},
      {"%FF", fffd},
      {"%C0%AF", fffd + fffd},
      {"%ED%A0%80", fffd + fffd + fffd},
      {"a%E2%82b", "a" + fffd + "b"},
      {"%F0%9F%8E%A4", "\xF0\x9F\x8E\xA4"},
      {"%2F", "/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode_lossy(in), out) << in;
}

TEST(EmbeddedAssets, TheBuiltWebUiIsServedWhole) {
  AssetTable table = embedded_assets();
  auto keys = table.keys();
  // The page, the script bundle, the style sheet, and the logo once the UI shows it.
  ASSERT_GE(keys.size(), 3u);
  ASSERT_LE(keys.size(), 4u);
  // By name "/assets/" would come before "/index.html", so this pins the page's place at the head
  // of the list, not an alphabetical order.
  EXPECT_EQ(keys.front(), "/index.html");
  std::string script_key, style_key, logo_key;
  for (const auto& k : keys) {
    if (k == "/index.html") continue;
    EXPECT_TRUE(k.starts_with("/assets/")) << k;
    if (k.ends_with(".js")) script_key = k;
    if (k.ends_with(".css")) style_key = k;
    if (k.ends_with(".png")) logo_key = k;
    EXPECT_TRUE(table.get(k)) << k;
  }
  ASSERT_FALSE(script_key.empty());
  ASSERT_FALSE(style_key.empty());

  auto page = table.resolve_request("/");
  ASSERT_TRUE(page);
  std::string html = text_of(page->bytes);
  // The page must name the very script and style keys in the table; a page and bundles from
  // different builds would fail here.
  EXPECT_NE(html.find(script_key), std::string::npos);
  EXPECT_NE(html.find(style_key), std::string::npos);
  EXPECT_EQ(html.find("Content-Security-Policy"), std::string::npos);
  auto script = table.get(script_key);
  ASSERT_TRUE(script);
  if (!logo_key.empty()) {
    EXPECT_NE(text_of(*script).find(logo_key), std::string::npos);
  }
}

TEST(EmbeddedAssets, ScriptHashIsTheDigestOfTheServedBundle) {
  // sodium_init returns 0 on the first call, 1 if already initialised and -1 on failure, so both
  // non-negative results are accepted.
  ASSERT_GE(sodium_init(), 0);
  AssetTable table = embedded_assets();
  auto hashes = table.script_hashes();
  ASSERT_EQ(hashes.size(), 1u);
  const std::string& h = hashes.front();
  // Eight characters for the opening quote and "sha256-", 44 for the padded Base64 of 32 bytes,
  // and one for the closing quote make 53.
  ASSERT_EQ(h.size(), 53u);
  ASSERT_TRUE(h.starts_with("'sha256-") && h.ends_with("'"));

  std::string script_key;
  for (const auto& k : table.keys())
    if (k.ends_with(".js")) script_key = k;
  auto served = table.resolve_request(script_key);
  ASSERT_TRUE(served);
  unsigned char digest[crypto_hash_sha256_BYTES];
  // The digest covers the decoded bytes handed to the browser, not the stored Brotli stream,
  // because a browser checks a script hash against the script's text.
  crypto_hash_sha256(digest, served->bytes.data(), served->bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  // Skips the eight-character prefix and leaves out the closing quote.
  EXPECT_EQ(h.substr(8, 44), b64);
  EXPECT_EQ(table.hashes_for("/index.html"), hashes);  // no inline-script hashes
}

TEST(MimeTypes, ByKind) {
  // The type depends on the key's extension, and a key without one falls back to
  // "application/octet-stream".
  const std::pair<const char*, const char*> cases[] = {{"/index.html", "text/html"},
                                                       {"/assets/index-x.js", "text/javascript"},
                                                       {"/assets/index-x.css", "text/css"},
                                                       {"/assets/logo.png", "image/png"},
                                                       {"/assets/font.woff2", "font/woff2"},
                                                       {"/unknown", "application/octet-stream"}};
  for (const auto& [key, type] : cases) EXPECT_EQ(mime_type_for(key), type) << key;
}

}  // namespace
}  // namespace app_lib::config
