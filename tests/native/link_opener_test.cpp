/*
 * Checks which URLs may be handed to the desktop and what open_url reports back. One table of URLs
 * feeds two tests: the first asks the filter directly, the second sends the same URLs through
 * open_url and watches whether the launcher is called. The launcher is passed in as a function, so
 * the tests open nothing and can also play a launch that fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/link_opener.h"

using namespace app_lib;

namespace {

struct UrlCase {
  const char* name;
  // A std::string and not a C string, so that a URL can hold a NUL byte.
  std::string url;
  bool openable;
};

// Several rows sit on either side of a limit: U+200A is refused and U+200B accepted, U+00A0
// refused and U+00A1 accepted. The zero width space literal is split because the b after it would
// be read as part of the hex escape. The NUL row's length of 22 is the 21 bytes up to the slash
// plus the NUL itself.
const std::vector<UrlCase>& url_cases() {
  static const std::vector<UrlCase> cases = {
      {"https", "https://vumo.example/contact", true},
      {"http", "http://vumo.example/", true},
      {"bare http scheme", "http://", true},
      {"chinese path and query", "https://vumo.example/\xE5\x9C\x98\xE9\x9A\x8A?q=\xE4\xB8\xAD\xE6\x96\x87", true},
      {"zero width space", "https://vumo.example/a\xE2\x80\x8B" "b", true},
      {"capital scheme", "HTTPS://vumo.example/", false},
      {"mixed case scheme", "Http://vumo.example/", false},
      {"mail link", "mailto:support@vumo.example", false},
      {"file link", "file:///etc/passwd", false},
      {"leading space", " https://vumo.example/", false},
      {"empty", "", false},
      {"scheme without slashes", "https:vumo.example", false},
      {"tab", "https://vumo.example/\tx", false},
      {"line feed", "https://vumo.example/\nx", false},
      {"carriage return", "https://vumo.example/\rx", false},
      {"space", "https://vumo.example/a b", false},
      {"nul", std::string("https://vumo.example/\0x", 22), false},
      {"escape", "https://vumo.example/\x1b", false},
      {"del", "https://vumo.example/\x7f", false},
      {"c1 next line", "https://vumo.example/\xC2\x85", false},
      {"c1 control", "https://vumo.example/\xC2\x9F", false},
      {"no-break space", "https://vumo.example/\xC2\xA0", false},
      {"ogham space", "https://vumo.example/\xE1\x9A\x80", false},
      {"en quad", "https://vumo.example/\xE2\x80\x80", false},
      {"hair space", "https://vumo.example/\xE2\x80\x8A", false},
      {"line separator", "https://vumo.example/\xE2\x80\xA8", false},
      {"paragraph separator", "https://vumo.example/\xE2\x80\xA9", false},
      {"narrow no-break space", "https://vumo.example/\xE2\x80\xAF", false},
      {"medium mathematical space", "https://vumo.example/\xE2\x81\x9F", false},
      {"ideographic space", "https://vumo.example/\xE3\x80\x80", false},
      {"latin letter after C1 range", "https://vumo.example/\xC2\xA1", true},
      {"malformed utf-8", "https://vumo.example/\xC3", false},
      {"overlong space", "https://vumo.example/\xC0\xA0", false},
  };
  return cases;
}

}  // namespace

// Single bytes cannot decide this: C2 A0 is a refused space and C2 A1 an accepted letter or sign
// with the same first byte. Bytes that are not valid UTF-8 are refused too.
TEST(LinkOpener, FiltersUrlsByCodePoint) {
  for (const auto& c : url_cases()) {
    EXPECT_EQ(lib::is_openable_url(c.url), c.openable) << c.name;
  }
}

TEST(LinkOpener, RefusedUrlsNeverReachTheDesktop) {
  for (const auto& c : url_cases()) {
    std::vector<std::string> launched;
    auto result = lib::open_url(c.url, [&](const std::string& url) -> VoidResult {
      launched.push_back(url);
      return {};
    });
    if (c.openable) {
      ASSERT_TRUE(result) << c.name;
      EXPECT_TRUE(result->is_null()) << c.name;
      // The launcher must get the URL exactly once and unchanged, with no re-encoding of the
      // Chinese characters.
      EXPECT_EQ(launched, std::vector<std::string>{c.url}) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      // The refusal quotes the URL as it was given, control characters included.
      EXPECT_EQ(result.error(), "Refusing to open unsafe URL: " + c.url) << c.name;
      EXPECT_TRUE(launched.empty()) << c.name;
    }
  }
}

// The bare scheme passes the filter, so this error can only come from the launcher, whose reason
// is kept after the prefix.
TEST(LinkOpener, ReportsALaunchFailureWithItsReason) {
  auto result = lib::open_url("http://", [](const std::string&) -> VoidResult {
    return app_lib::fail("No application is registered as handling this file");
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to open URL: No application is registered as handling this file");
}
