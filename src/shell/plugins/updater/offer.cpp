/*
 * Builds the address of an update check, decides whether an address may be contacted, and turns
 * one server answer into an offer. The functions keep no state and report failure through their
 * results, so a caller can move on to another endpoint. Parsing takes the signature out of its
 * Base64 wrapping without verifying it, and asks of the package address just that it is present.
 */
#include "shell/plugins/updater/offer.h"

#include <algorithm>

#include <fmt/format.h>

#include "shell/plugins/updater/minisign.h"
#include "shell/plugins/updater/update_version.h"

namespace app_lib::shell::plugins::updater {
namespace {

// The search resumes after the inserted text, so a value that itself contains the placeholder is
// not expanded again and the loop ends. `from` must not be empty, since an empty pattern matches
// at every position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool loopback_host(std::string host) {
  host = lower(host);
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 in dotted form.
  int parts = 0;
  std::size_t i = 0;
  while (i < host.size()) {
    std::size_t j = host.find('.', i);
    std::string part = host.substr(i, j == std::string::npos ? std::string::npos : j - i);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), ::isdigit) || std::stoi(part) > 255)
      return false;
    if (parts == 0 && part != "127") return false;
    ++parts;
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return parts == 4 && host.back() != '.';
}

std::optional<std::string> optional_text(const Json& body, const char* key) {
  auto it = body.find(key);
  // A value of another type counts as missing; the caller decides whether that is fatal, as it is
  // for the version but not for the notes.
  if (it == body.end() || it->is_null() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string fill_endpoint(std::string_view endpoint_template, std::string_view target, std::string_view arch,
                          std::string_view current_version) {
  std::string url(endpoint_template);
  url = replace_all(std::move(url), "{{target}}", target);
  url = replace_all(std::move(url), "{{arch}}", arch);
  return replace_all(std::move(url), "{{current_version}}", current_version);
}

VoidResult check_update_url(std::string_view url, bool allow_loopback_http) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return fail(fmt::format("not an address: {}", url));
  std::string scheme = lower(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  // Cutting at the first of these keeps an @ or a colon in the path or query from being read as
  // part of the host.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return fail(fmt::format("an address with a user name: {}", url));
  std::string_view host = authority;
  if (host.starts_with('[')) {
    // The brackets stay, as loopback_host compares with [::1]. Without a closing one, npos + 1
    // wraps to 0 and the host comes out empty, which is refused below.
    host = host.substr(0, host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return fail(fmt::format("an address without a host: {}", url));
  if (scheme == "https") return {};
  if (scheme == "http" && allow_loopback_http && loopback_host(std::string(host))) return {};
  return fail(fmt::format("updates are fetched over HTTPS only, not from {}", url));
}

Result<std::optional<UpdateOffer>> parse_check_answer(long status, std::string_view body) {
  if (status == 204) return std::optional<UpdateOffer>{};
  if (status != 200) return fail(fmt::format("the update server answered HTTP {}", status));
  // With exceptions turned off, malformed text yields a discarded value, which is not an object
  // and so fails the next test.
  Json json = Json::parse(body, nullptr, false);
  if (!json.is_object()) return fail("the update server's answer is not a JSON object");
  UpdateOffer offer;
  auto version = optional_text(json, "version");
  if (!version || !parse_update_version(*version)) return fail("the update offer has no valid version");
  offer.version = *version;
  if (offer.version.starts_with('v')) offer.version.erase(0, 1);
  auto url = optional_text(json, "url");
  if (!url || url->empty()) return fail("the update offer has no package address");
  offer.url = *url;
  auto signature = optional_text(json, "signature");
  if (!signature || signature->empty()) return fail("the update offer has no signature");
  auto text = decode_base64(*signature);
  if (!text) return fail("the update offer's signature is not Base64");
  offer.signature = std::move(*text);
  offer.date = optional_text(json, "date");
  offer.notes = optional_text(json, "notes");
  return std::optional<UpdateOffer>(std::move(offer));
}

}  // namespace app_lib::shell::plugins::updater
