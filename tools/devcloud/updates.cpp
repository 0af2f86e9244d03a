/*
 * Serves the update check, the package download and the version policy from one process-wide
 * record of what is on offer. Command-line switches and the test POSTs fill that record, and the
 * handlers read it under its mutex. A check answer carries a download URL built from the offered
 * version, and the package handler accepts just that path. Serving faults take two steps: the
 * package handler marks its response with a private header, then write_faulty_answer turns the
 * mark into raw socket output, working from the response alone and without the lock.
 */
#include "updates.h"

#include <boost/asio/write.hpp>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "base/base64.h"
#include "rest.h"
#include "version.h"

namespace devcloud {
namespace http = boost::beast::http;
namespace base64 = app_lib::base64;
namespace {

// Set by package_answer and read by write_faulty_answer, which writes a head of its own, so the
// mark is not part of the faulty answer the client receives.
constexpr const char* kFaultHeader = "X-Devcloud-Fault";
constexpr const char* kCheckPrefix = "/api/v1/updates/check/";
constexpr const char* kPackagePrefix = "/api/v1/updates/packages/";

// Handlers hold the mutex while they build a whole answer, so version, signature and package
// cannot change halfway through it.
struct UpdateStandIn {
  std::mutex mutex;
  std::string version;  // the offered version; empty: nothing offered
  std::string notes;
  std::string date = "2026-12-01T09:00:00Z";
  std::string package;    // the package bytes
  std::string signature;  // the minisign signature file's text
  std::string serve = "normal";  // normal, bad_signature, truncated, no_content_length, paced, trickle
  std::string policy;     // allow, warn or block; empty: by --minimum-version alone
  Json policy_fields = Json::object();  // latestVersion, minimumSupportedVersion, releaseNotes, title, message
};

UpdateStandIn& stand_in() {
  static UpdateStandIn s;
  return s;
}

// The same signature file with one byte of the signature itself changed.
std::string spoiled(const std::string& signature) {
  std::istringstream in(signature);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.size() < 2) return signature + "x";
  // The blob starts with the algorithm and the key id, so index 20 lies inside the signature
  // bytes. Flipping its lowest bit keeps the Base64 and the key id readable, and only the
  // verification itself fails.
  if (auto blob = base64::decode(lines[1]); blob && blob->size() > 20) {
    (*blob)[20] = static_cast<char>((*blob)[20] ^ 0x01);
    lines[1] = base64::encode(*blob);
  }
  std::string out;
  for (auto& line : lines) out += line + "\n";
  return out;
}

// Both the advertised URL and the accepted path come from here, so they agree even when the offer
// is written with a leading "v", which stays in the file name.
std::string package_file(const std::string& version) { return "vumo-voice-" + version + "-linux.tar.gz"; }

HttpResponse check_answer(Control& control, const HttpRequest& request, const std::string& path) {
  // <target>/<arch>/<version>
  static const std::regex pattern(R"(^([a-z0-9_]+)/([a-z0-9_]+)/([^/]+)$)");
  std::smatch m;
  // The caller has already matched the prefix. The match results point into `rest`, so it must
  // outlive `m`.
  std::string rest = path.substr(std::string(kCheckPrefix).size());
  if (!std::regex_match(rest, m, pattern)) return json_response(request, http::status::bad_request, {{"error", "bad path"}});
  auto& s = stand_in();
  std::lock_guard lock(s.mutex);
  // With 1.4.0 on offer, 1.3.9 gets it, while 1.4.0 and 1.5.0 get 204. A running version that does
  // not parse also gets 204, because older() is then false.
  if (s.version.empty() || m[1] != "linux" || !older(m[3].str(), s.version))
    return json_response(request, http::status::no_content, nullptr);
  // Spoiling works on a copy; the stored signature stays intact for a later switch back to
  // "normal".
  std::string signature = s.serve == "bad_signature" ? spoiled(s.signature) : s.signature;
  std::string url = "http://127.0.0.1:" + std::to_string(control.options.api_port) + kPackagePrefix + package_file(s.version);
  log_line("offering update " + s.version + " to " + m[3].str() + " (" + s.serve + ")");
  // The signature file already holds Base64 lines and its whole text is encoded once more, so a
  // client decodes the field before it can parse the file.
  return json_response(request, http::status::ok,
                     {{"version", s.version},
                      {"date", s.date},
                      {"notes", s.notes.empty() ? Json(nullptr) : Json(s.notes)},
                      {"url", url},
                      {"signature", base64::encode(signature)}});
}

HttpResponse package_answer(const HttpRequest& request, const std::string& path) {
  auto& s = stand_in();
  std::lock_guard lock(s.mutex);
  // Only the version on offer now can be downloaded: a URL handed out before the offer changed
  // gives 404.
  if (s.version.empty() || path != kPackagePrefix + package_file(s.version))
    return json_response(request, http::status::not_found, {{"error", "not_found"}});
  HttpResponse response(http::status::ok, request.version());
  response.set(http::field::content_type, "application/gzip");
  response.body() = s.package;
  // "bad_signature" is absent here because it alters the check answer alone; the package is then
  // served unchanged.
  if (s.serve == "truncated" || s.serve == "no_content_length" || s.serve == "paced" || s.serve == "trickle")
    response.set(kFaultHeader, s.serve);
  return response;
}

HttpResponse policy_answer(Control& control, const HttpRequest& request) {
  // Asked with Client-Info alone, before anyone signs in.
  auto version = client_info_version(header(request, "Client-Info"));
  auto& s = stand_in();
  std::lock_guard lock(s.mutex);
  const Json& f = s.policy_fields;
  // A field set by the test wins over the computed value, even when the test set it to null.
  auto field = [&](const char* key, Json fallback) { return f.contains(key) ? f[key] : fallback; };

  std::string decision = "allow";
  Json minimum = control.options.minimum_version.empty() ? Json(nullptr) : Json(control.options.minimum_version);
  Json latest = minimum;
  if (!s.policy.empty()) {
    // The newest version is the test's latestVersion, else the offered version, else the
    // configured minimum. With policy "warn" and 1.4.0 on offer, a 1.3.0 client is warned and a
    // 1.4.0 client is allowed.
    std::string newest = f.value("latestVersion", s.version.empty() ? control.options.minimum_version : s.version);
    latest = newest.empty() ? Json(nullptr) : Json(newest);
    // The switch applies to builds older than the newest version; newer ones are up to date.
    if (s.policy != "allow" && version && (newest.empty() || older(*version, newest))) decision = s.policy;
    // A block needs a minimum to report: with no configured minimum and 1.4.0 as the newest
    // version, minimumSupportedVersion becomes 1.4.0 as well.
    if (decision == "block" && minimum.is_null()) minimum = latest;
  } else if (!control.options.minimum_version.empty() && version &&
             older(*version, control.options.minimum_version)) {
    // With no policy set the configured minimum decides alone: for 2.0.0, a 1.9.9 client is
    // blocked and a 2.0.0 client is allowed.
    decision = "block";
  }
  const char* title = decision == "block" ? "Update required" : decision == "warn" ? "Update available" : "You're up to date";
  const char* message = decision == "block"  ? "This version of VUMO Razuv is no longer supported. Please update to continue."
                        : decision == "warn" ? "A newer version of VUMO Razuv is available."
                                             : "This version of VUMO Razuv is supported.";
  // autoUpdateAvailable tells whether anything is on offer, not whether it is newer than the
  // asking client.
  return json_response(request, http::status::ok,
                     {{"decision", decision},
                      {"minimumSupportedVersion", field("minimumSupportedVersion", minimum)},
                      {"recommendedVersion", latest},
                      {"latestVersion", latest},
                      {"title", field("title", title)},
                      {"message", field("message", message)},
                      {"releaseNotes", field("releaseNotes", s.notes.empty() ? Json(nullptr) : Json(s.notes))},
                      {"reasonCode", decision == "block" ? Json("below_minimum_version") : Json(nullptr)},
                      {"manualDownloadUrl", nullptr},
                      {"autoUpdateAvailable", !s.version.empty()},
                      {"cacheTtlSeconds", field("cacheTtlSeconds", 300)}});
}

// Reads in binary mode so that package bytes arrive unchanged; a failure to open ends in
// parse_update_option's handler.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

std::optional<HttpResponse> handle_updates(Control& control, const HttpRequest& request, const std::string& path) {
  if (request.method() != http::verb::get) return std::nullopt;
  if (path == "/api/v1/desktop/version-policy") return policy_answer(control, request);
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  if (path.rfind(kCheckPrefix, 0) == 0) return check_answer(control, request, path);
  if (path.rfind(kPackagePrefix, 0) == 0) return package_answer(request, path);
  return std::nullopt;
}

std::optional<HttpResponse> handle_update_test(Control&, const HttpRequest& request, const std::string& path) {
  if (request.method() != http::verb::post) return std::nullopt;
  Json body = Json::parse(request.body(), nullptr, false);
  // Parsing does not throw here: malformed JSON and non-objects become an empty object, which the
  // value() and contains() calls below require.
  if (!body.is_object()) body = Json::object();
  auto& s = stand_in();
  if (path == "/__test/update-offer") {
    // {version, package (Base64), signature (the signature file's text), notes?, serve?} or {clear: true}
    std::lock_guard lock(s.mutex);
    // Clearing withdraws the offer and resets the serving mode, but leaves the version policy as
    // it was.
    if (body.value("clear", false)) {
      s.version.clear();
      s.package.clear();
      s.signature.clear();
      s.notes.clear();
      s.serve = "normal";
      return json_response(request, http::status::no_content, nullptr);
    }
    // A body without a version skips this block, so a test can change the serving mode and keep
    // the current offer.
    if (body.contains("version")) {
      auto package = base64::decode(body.value("package", ""));
      // These checks precede the first assignment, so an offer refused here leaves the earlier one
      // in place.
      if (!parse_version(body.value("version", "")) || !package || !body.contains("signature"))
        return json_response(request, http::status::bad_request, {{"error", "version, package and signature are needed"}});
      s.version = body["version"];
      s.package = *package;
      s.signature = body.value("signature", "");
      s.notes = body.value("notes", "");
    }
    // When left out, the mode stays as it is, also across a new offer.
    std::string serve = body.value("serve", s.serve);
    if (serve != "normal" && serve != "bad_signature" && serve != "truncated" && serve != "no_content_length" &&
        serve != "paced" && serve != "trickle")
      return json_response(request, http::status::bad_request, {{"error", "unknown serve mode"}});
    s.serve = serve;
    return json_response(request, http::status::no_content, nullptr);
  }
  if (path == "/__test/version-policy") {
    // {decision: allow|warn|block|null, latestVersion?, minimumSupportedVersion?, releaseNotes?, title?, message?}
    std::lock_guard lock(s.mutex);
    // A missing decision counts as null, and null returns control to the configured minimum
    // version.
    Json decision = body.value("decision", Json(nullptr));
    if (!decision.is_null() && decision != "allow" && decision != "warn" && decision != "block")
      return json_response(request, http::status::bad_request, {{"error", "decision must be allow, warn or block"}});
    s.policy = decision.is_null() ? "" : decision.get<std::string>();
    // Each request starts from an empty set, so fields from an earlier policy do not linger. Keys
    // outside the list below are ignored.
    s.policy_fields = Json::object();
    for (const char* key : {"latestVersion", "minimumSupportedVersion", "releaseNotes", "title", "message", "cacheTtlSeconds"})
      if (body.contains(key)) s.policy_fields[key] = body[key];
    return json_response(request, http::status::no_content, nullptr);
  }
  return std::nullopt;
}

// value() is called only for a switch known here, so an unknown argument does not use up the one
// after it. Any exception is logged and ends the process with status 2.
bool parse_update_option(const std::string& arg, const std::function<std::string()>& value) try {
  auto& s = stand_in();
  std::lock_guard lock(s.mutex);
  if (arg == "--update-package") {
    // Fetched once and kept, because the name is needed twice and a second value() call could
    // return something else.
    std::string file = value();
    s.package = read_file(file);
    s.signature = read_file(file + ".sig");
  } else if (arg == "--update-version") {
    s.version = value();
    if (!parse_version(s.version)) throw std::runtime_error("--update-version wants X.Y.Z");
  } else if (arg == "--update-notes") {
    s.notes = value();
  } else if (arg == "--version-policy") {
    s.policy = value();
    if (s.policy != "allow" && s.policy != "warn" && s.policy != "block")
      throw std::runtime_error("--version-policy wants allow, warn or block");
  } else {
    return false;
  }
  return true;
} catch (const std::exception& e) {
  log_line(e.what());
  std::exit(2);
}

// True means the answer has been dealt with, even if a write failed, so no ordinary response may
// follow. The socket is not closed here.
bool write_faulty_answer(boost::asio::ip::tcp::socket& socket, const HttpResponse& response) {
  auto it = response.find(kFaultHeader);
  if (it == response.end()) return false;
  std::string fault(it->value());
  const std::string& body = response.body();
  // "no_content_length" adds nothing to this head, so the closing of the connection is what marks
  // the end of its body.
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\nConnection: close\r\n";
  std::string sent = body;
  if (fault == "truncated") {
    // The length is that of the full body while half is sent: 1000 bytes announced, 500 delivered.
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    sent = body.substr(0, body.size() / 2);
  }
  if (fault == "paced") head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // A server that announces a huge package and sends 4 bytes a second until the client gives up.
  if (fault == "trickle") head += "Content-Length: " + std::to_string(512ull << 20) + "\r\n";
  head += "\r\n";
  // With an error code the writes report a lost client instead of throwing, and the loops below
  // use it to stop.
  boost::system::error_code ec;
  boost::asio::write(socket, boost::asio::buffer(head), ec);
  if (fault == "trickle") {
    // Occupies the calling thread until a write fails, normally because the client has
    // disconnected.
    while (!ec) {
      boost::asio::write(socket, boost::asio::buffer("xxxx", 4), ec);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return true;
  }
  if (fault != "paced") {
    if (!ec) boost::asio::write(socket, boost::asio::buffer(sent), ec);
    return true;
  }
  // As a slow line delivers it: pieces of 64 KiB, 20 ms apart.
  constexpr std::size_t kPiece = 64 * 1024;
  // A body of 150000 bytes goes out as 65536, 65536 and 18928; min() keeps the last piece within
  // the buffer. The pauses cap the rate at about 3.3 MB a second.
  for (std::size_t at = 0; !ec && at < sent.size(); at += kPiece) {
    boost::asio::write(socket, boost::asio::buffer(sent.data() + at, std::min(kPiece, sent.size() - at)), ec);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace devcloud
