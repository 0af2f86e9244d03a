/*
 * Checks how a web address is cut down to its domain and that the log keeps the rest of the
 * address out. A table covers extract_domain alone; the second test goes through
 * frontmost_website_domain, which calls the given reader only for a supported browser and answers
 * with an empty string when there is no domain to give. That test watches the log through a
 * process-wide observer.
 */
#include <gtest/gtest.h>

#include "browser_url/browser_url.h"
#include "base/logging.h"

using namespace app_lib;
using namespace app_lib::browser_url;

TEST(BrowserDomain, Extraction) {
  struct Case {
    std::string url;
    std::optional<std::string> domain;
  };
  // Only ASCII letters are lowered, so the Ä stays. A trailing dot is kept, and an address without
  // a scheme still gives its host.
  const std::vector<Case> cases{
      {"https://user:pw@Mail.Example.COM:8443/a/b?q=1#frag", "mail.example.com"},
      {"  https://www.example.org/\n", "www.example.org"},
      {"about:blank", std::nullopt},
      {"chrome://settings", std::nullopt},
      {"http://localhost:5173/", std::nullopt},
      {"http://[::1]:8080/", std::nullopt},
      {"http://192.168.1.10:3000/x", "192.168.1.10"},
      {"https://example.com.:443/", "example.com."},
      {"https://ÄBC.Example.com/", "Äbc.example.com"},
      {"", std::nullopt},
      {"https://exa mple.com/", std::nullopt},
      {"example.com/path", "example.com"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_domain(c.url), c.domain) << c.url;
}

TEST(BrowserDomain, FrontmostDomainLogsNoAddress) {
  std::vector<std::string> records;
  // The observer refers to the local records, so it has to be taken off before the test returns.
  logging::set_observer([&](logging::Level, std::string_view, std::string_view m) { records.emplace_back(m); });
  int reads = 0;
  auto reader = [&](Result<std::string> answer) {
    return [&reads, answer] {
      ++reads;
      return answer;
    };
  };
  EXPECT_EQ(frontmost_website_domain("org.gnome.gedit", reader(std::string("https://a.example.com"))), "");
  EXPECT_EQ(reads, 0);  // unsupported applications are not asked
  EXPECT_TRUE(records.empty());

  EXPECT_EQ(frontmost_website_domain("firefox", reader(std::string("https://a.example.com/secret?token=1"))),
            "a.example.com");
  EXPECT_EQ(frontmost_website_domain("com.google.Chrome", reader(fail("no document"))), "");
  EXPECT_EQ(frontmost_website_domain("Chromium", reader(std::string("chrome://newtab/?token=2"))), "");
  logging::set_observer(nullptr);
  // One record for each of the three supported calls, including the two that gave no domain.
  EXPECT_EQ(records.size(), 3u);
  for (const auto& r : records) EXPECT_EQ(r.find("token"), std::string::npos) << r;
  EXPECT_EQ(logging::quoted("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
}
