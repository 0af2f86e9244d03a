#pragma once
// What every REST handler of the stand-in shares: header and body readers, JSON answers with the
// CORS headers the web UI needs, and the multipart/form-data reader.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_server.h"
#include "state.h"

namespace devcloud {

std::string lower(std::string s);
// Without surrounding spaces and tabs.
std::string trim(const std::string& s);
bool valid_email(const std::string& email);

// The header's value, empty when absent.
std::string header(const HttpRequest& request, std::string_view name);
// The percent-decoded value of `key` in a query string ("a=1&b=2"), empty when absent.
std::string query_value(const std::string& query, const std::string& key);

void add_cors(const HttpRequest& request, HttpResponse& response);
HttpResponse json_response(const HttpRequest& request, boost::beast::http::status status, const Json& body);
// {"error": error}
HttpResponse error_response(const HttpRequest& request, boost::beast::http::status status, const std::string& error);
// The body when it is a JSON object.
std::optional<Json> json_body(const HttpRequest& request);

struct FormPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string data;
};

// The parts of a multipart/form-data body; none when the content type or the body is not one.
std::optional<std::vector<FormPart>> parse_multipart(const std::string& content_type, const std::string& body);

}  // namespace devcloud
