#pragma once
// The desktop's update check, the update package and the desktop version policy, with switches
// for the tests (offer, serving faults, policy decision).
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "control.h"
#include "http_server.h"

namespace devcloud {

// GET /api/v1/updates/check/<target>/<arch>/<version>, GET /api/v1/updates/packages/<file>,
// GET /api/v1/desktop/version-policy; nothing for other paths.
std::optional<HttpResponse> handle_updates(Control& control, const HttpRequest& request, const std::string& path);

// POST /__test/update-offer and /__test/version-policy; nothing for other paths.
std::optional<HttpResponse> handle_update_test(Control& control, const HttpRequest& request, const std::string& path);

// Command-line switches: --update-package FILE (FILE.sig beside it), --update-version X.Y.Z,
// --update-notes TEXT, --version-policy allow|warn|block. False for other arguments.
bool parse_update_option(const std::string& arg, const std::function<std::string()>& value);

// Answers that a well-formed response cannot carry (a body shorter than its Content-Length, no
// Content-Length at all) are written here; false when the response is an ordinary one.
bool write_faulty_answer(boost::asio::ip::tcp::socket& socket, const HttpResponse& response);

}  // namespace devcloud
