// The update check's wire: endpoint templates, allowed addresses and the offer.
#include <gtest/gtest.h>

#include "shell/plugins/updater/offer.h"

namespace {

using namespace app_lib::shell::plugins::updater;

TEST(UpdaterOffer, FillsTheEndpointTemplate) {
  // Each name in double braces is replaced by its argument, in the order target, arch, version;
  // the text around them stays as it is.
  EXPECT_EQ(fill_endpoint("https://u.example/api/v1/updates/check/{{target}}/{{arch}}/{{current_version}}", "linux",
                          "x86_64", "1.3.3"),
            "https://u.example/api/v1/updates/check/linux/x86_64/1.3.3");
}

TEST(UpdaterOffer, HttpsOnlyButLoopbackInDevelopment) {
  struct Case {
    const char* url;
    bool production_ok;
    bool development_ok;
  } cases[] = {
      {"https://updates.vumo.app/x", true, true},
      {"HTTPS://updates.vumo.app/x", true, true},
      {"http://updates.vumo.app/x", false, false},
      {"http://127.0.0.1:13388/x", false, true},
      {"http://127.1.2.3/x", false, true},
      {"http://localhost:13388/x", false, true},
      {"http://[::1]:13388/x", false, true},
      {"http://127.0.0.1.evil.example/x", false, false},
      {"http://127.0.0.1@evil.example/x", false, false},
      {"http://128.0.0.1/x", false, false},
      {"ftp://127.0.0.1/x", false, false},
      {"file:///etc/passwd", false, false},
      {"not a url", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bool(check_update_url(c.url, false)), c.production_ok) << c.url;
    // The second argument stands for development. It admits plain http to loopback but not other
    // schemes, which is why the ftp row fails both times.
    EXPECT_EQ(bool(check_update_url(c.url, true)), c.development_ok) << c.url;
  }
}

TEST(UpdaterOffer, ReadsTheAnswer) {
  // "untrusted comment: x\n..." in Base64.
  const std::string signature = "dW50cnVzdGVkIGNvbW1lbnQ6IHgKLi4u";
  auto offer = parse_check_answer(
      200, R"({"version": "v1.3.4", "date": "2026-12-01T09:00:00Z", "notes": "- Faster", "url": "https://u/p.tar.gz",
               "signature": ")" + signature + R"(", "extra": 1})");
  ASSERT_TRUE(offer) << offer.error();
  // There are two layers: the outer result tells whether the answer could be read, the inner
  // optional whether it holds an offer.
  ASSERT_TRUE(*offer);
  // The leading "v" is dropped and the signature comes back decoded, while the unknown "extra"
  // member does no harm.
  EXPECT_EQ((*offer)->version, "1.3.4");
  EXPECT_EQ((*offer)->date, "2026-12-01T09:00:00Z");
  EXPECT_EQ((*offer)->notes, "- Faster");
  EXPECT_EQ((*offer)->url, "https://u/p.tar.gz");
  EXPECT_EQ((*offer)->signature, "untrusted comment: x\n...");

  // Status 204 means no update: a success with an empty optional, for which the empty body is no
  // error.
  auto none = parse_check_answer(204, "");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  auto minimal = parse_check_answer(200, R"({"version": "1.3.4", "url": "https://u/p", "signature": ")" + signature +
                                             R"(", "date": null})");
  ASSERT_TRUE(minimal && *minimal);
  // A null date and an absent notes member both end as an empty optional.
  EXPECT_FALSE((*minimal)->date);
  EXPECT_FALSE((*minimal)->notes);

  // The status is judged before the body, so 404 with a readable "{}" still reports the status.
  // Each offer row breaks one member and keeps the others right, so its message can come from that
  // member alone.
  struct Bad {
    long status;
    std::string body;
    const char* error;
  } bad[] = {
      {500, "", "the update server answered HTTP 500"},
      {404, "{}", "the update server answered HTTP 404"},
      {200, "[]", "the update server's answer is not a JSON object"},
      {200, "not json", "the update server's answer is not a JSON object"},
      {200, R"({"url": "https://u/p", "signature": "eA=="})", "the update offer has no valid version"},
      {200, R"({"version": "next", "url": "https://u/p", "signature": "eA=="})", "the update offer has no valid version"},
      {200, R"({"version": "1.3.4", "signature": "eA=="})", "the update offer has no package address"},
      {200, R"({"version": "1.3.4", "url": "https://u/p"})", "the update offer has no signature"},
      {200, R"({"version": "1.3.4", "url": "https://u/p", "signature": "%%%"})", "the update offer's signature is not Base64"},
  };
  for (const auto& b : bad) {
    auto r = parse_check_answer(b.status, b.body);
    ASSERT_FALSE(r) << b.body;
    EXPECT_EQ(r.error(), b.error) << b.body;
  }
}

}  // namespace
