/*
 * Gives the REST handlers their common tools for reading a request and building an answer.
 * Requests go through the header, query, JSON and multipart readers, which report bad input as an
 * empty string or nullopt and leave the choice of status to the handler. Answers go through
 * json_response, which adds the CORS headers, and error_response is built on it. The functions
 * keep no state between calls apart from regexes compiled once.
 */
#include "rest.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>

namespace devcloud {
namespace http = boost::beast::http;

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Names match without regard to case, and the first of several equal headers is taken.
std::string header(const HttpRequest& request, std::string_view name) {
  auto it = request.find(boost::beast::string_view(name.data(), name.size()));
  return it == request.end() ? std::string() : std::string(it->value());
}

// The answer differs by Origin once it is echoed, so Vary tells caches not to reuse it for another
// site.
void add_cors(const HttpRequest& request, HttpResponse& response) {
  std::string origin = header(request, "Origin");
  response.set(http::field::access_control_allow_origin, origin.empty() ? "*" : origin);
  response.set(http::field::vary, "Origin");
}

HttpResponse json_response(const HttpRequest& request, http::status status, const Json& body) {
  HttpResponse response(status, request.version());
  add_cors(request, response);
  // A 204 must carry no body, so it leaves before the content type and the dump.
  if (status == http::status::no_content) return response;
  response.set(http::field::content_type, "application/json");
  response.body() = body.dump();
  return response;
}

HttpResponse error_response(const HttpRequest& request, http::status status, const std::string& error) {
  return json_response(request, status, {{"error", error}});
}

bool valid_email(const std::string& email) {
  static const std::regex pattern(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)");
  return email.size() <= 254 && std::regex_match(email, pattern);
}

std::optional<Json> json_body(const HttpRequest& request) {
  // With exceptions off, broken or empty text yields a discarded value, which the next line turns
  // into nullopt.
  Json body = Json::parse(request.body(), nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

std::optional<std::vector<FormPart>> parse_multipart(const std::string& content_type, const std::string& body) {
  auto at = content_type.find("boundary=");
  if (lower(content_type).find("multipart/form-data") == std::string::npos || at == std::string::npos) return std::nullopt;
  // Cut from the original text, not the lowered one, because boundary values are case-sensitive.
  std::string boundary = content_type.substr(at + 9);
  if (auto semi = boundary.find(';'); semi != std::string::npos) boundary.resize(semi);
  if (boundary.size() >= 2 && boundary.front() == '"') boundary = boundary.substr(1, boundary.size() - 2);
  std::string delimiter = "--" + boundary;
  std::vector<FormPart> parts;
  size_t pos = body.find(delimiter);
  if (pos == std::string::npos) return std::nullopt;
  for (;;) {
    // Each round starts with pos on a delimiter. "--" after it ends the body, a line break opens a
    // part, and anything else refuses the whole body.
    pos += delimiter.size();
    if (body.compare(pos, 2, "--") == 0) return parts;
    if (body.compare(pos, 2, "\r\n") != 0) return std::nullopt;
    pos += 2;
    size_t head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string::npos) return std::nullopt;
    FormPart part;
    std::stringstream heads(body.substr(pos, head_end - pos));
    for (std::string line; std::getline(heads, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string name = lower(line.substr(0, line.find(':')));
      if (name == "content-disposition") {
        // The \b keeps the first pattern from matching inside filename="...", where "name" follows
        // a letter.
        static const std::regex field(R"re(\bname="([^"]*)")re"), file(R"re(\bfilename="([^"]*)")re");
        std::smatch m;
        if (std::regex_search(line, m, field)) part.name = m[1];
        if (std::regex_search(line, m, file)) part.filename = m[1];
      } else if (name == "content-type") {
        part.content_type = trim(line.substr(line.find(':') + 1));
      }
    }
    size_t data_start = head_end + 4;
    // The line break before a delimiter belongs to the delimiter, so it is left out of the data,
    // while line breaks inside the data stay.
    size_t next = body.find("\r\n" + delimiter, data_start);
    if (next == std::string::npos) return std::nullopt;
    part.data = body.substr(data_start, next - data_start);
    parts.push_back(std::move(part));
    // Steps over that line break, so pos is on the delimiter again as the loop expects.
    pos = next + 2;
  }
}

std::string query_value(const std::string& query, const std::string& key) {
  std::stringstream pairs(query);
  for (std::string pair; std::getline(pairs, pair, '&');) {
    if (pair.rfind(key + "=", 0) != 0) continue;
    std::string v = pair.substr(key.size() + 1), out;
    for (size_t i = 0; i < v.size(); ++i) {
      // Decodes only a '%' with two hex digits after it, so stoi cannot throw: "a%20b+c" gives "a
      // b c", while a cut-off "%4" stays as written.
      if (v[i] == '%' && i + 2 < v.size() && std::isxdigit(uint8_t(v[i + 1])) && std::isxdigit(uint8_t(v[i + 2]))) {
        out += char(std::stoi(v.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += v[i] == '+' ? ' ' : v[i];
      }
    }
    return out;
  }
  return "";
}

}  // namespace devcloud
