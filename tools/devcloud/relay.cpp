/*
 * Runs one dictation per WebSocket connection and plays the server's part of the voice protocol.
 * The constructor binds and listens, start() runs an accept loop on its own thread, and each
 * accepted socket gets a further thread that stays in Impl::serve until the dictation ends.
 * serve() finishes the HTTP upgrade, then moves from start through audio frames to stop, gathering
 * samples and answering with ready, partial, stop_ack and final. A connection keeps its progress
 * in local variables; what the threads share is Control, whose mutex guards the mode switches and
 * the session records.
 */
#include "relay.h"
#include "demo.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <thread>

#include "api.h"
#include "http_server.h"
#include "panels_api.h"

namespace devcloud {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// acceptor is built from io, and members are built in declared order, so io has to stay above it.
// Control is held by reference and must outlive the server. The socket calls here are blocking
// ones, so nothing runs io.
struct RelayServer::Impl {
  explicit Impl(Control& c) : control(c), acceptor(io) {}
  Control& control;
  asio::io_context io;
  tcp::acceptor acceptor;
  std::thread thread;

  void serve(tcp::socket socket);
};

// Takes the port here and not in start(), so that a refused host or a port in use reaches the
// caller as an exception naming the address. make_address reads numeric addresses only and throws
// on a name.
RelayServer::RelayServer(Control& control) : impl_(std::make_unique<Impl>(control)) {
  const auto& host = control.options.relay_host;
  if (!is_loopback_host(host)) throw std::runtime_error("refusing to listen on a non-loopback address: " + host);
  tcp::endpoint endpoint(asio::ip::make_address(host), control.options.relay_port);
  impl_->acceptor.open(endpoint.protocol());
  // Lets a restarted server take the port again while old connections on it linger in TIME_WAIT.
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  boost::system::error_code ec;
  impl_->acceptor.bind(endpoint, ec);
  if (ec) throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(endpoint.port()) + ": " + ec.message());
  impl_->acceptor.listen();
}

RelayServer::~RelayServer() {
  if (impl_->thread.joinable()) impl_->thread.detach();
}

// Asks the bound socket, so with relay_port 0 it gives the port the system chose.
unsigned short RelayServer::port() const { return impl_->acceptor.local_endpoint().port(); }

// Returns at once. Clients that connected since the constructor's listen() wait in the backlog
// until the loop accepts them. Call it once: assigning over a running std::thread ends the
// process.
void RelayServer::start() {
  impl_->thread = std::thread([impl = impl_.get()] {
    for (;;) {
      boost::system::error_code ec;
      tcp::socket socket(impl->io);
      impl->acceptor.accept(socket, ec);
      if (ec) continue;
      std::thread([impl, s = std::move(socket)]() mutable { impl->serve(std::move(s)); }).detach();
    }
  });
}

namespace {

// Walks the pairs after '?' and gives the first whose whole name matches: for "/ws?a=1&b=2" and
// key "b", pos goes from 0 to 4 and "2" comes back. The value is returned as it stands in the
// target, without decoding.
std::string query_param(const std::string& target, const std::string& key) {
  auto q = target.find('?');
  if (q == std::string::npos) return "";
  std::string query = target.substr(q + 1);
  size_t pos = 0;
  while (pos <= query.size()) {
    size_t end = query.find('&', pos);
    std::string pair = query.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (pair.rfind(key + "=", 0) == 0) return pair.substr(key.size() + 1);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return "";
}

}  // namespace

void RelayServer::Impl::serve(tcp::socket socket) {
  Control& c = control;
  websocket::stream<tcp::socket> ws(std::move(socket));
  std::string target;
  boost::system::error_code ec;
  beast::http::request<beast::http::string_body> upgrade;
  beast::flat_buffer buffer;
  // The upgrade request is read by hand because its target carries client_session_id; ws.accept
  // then answers from the parsed request. A request that is no upgrade is dropped without a reply.
  beast::http::read(ws.next_layer(), buffer, upgrade, ec);
  if (ec || !websocket::is_upgrade(upgrade)) return;
  target = std::string(upgrade.target());
  ws.accept(upgrade, ec);
  if (ec) return;

  // Copied once under the lock, so a switch flipped during a dictation takes effect from the next
  // connection on.
  RelayMode mode;
  int slow_final_ms;
  {
    std::lock_guard lock(c.mutex);
    mode = c.relay_mode;
    slow_final_ms = c.slow_final_ms;
  }
  // The counters must start as numbers, because the frame code reads them back as integers before
  // adding.
  size_t session = c.open_relay_session({{"clientSessionIdInUrl", query_param(target, "client_session_id")},
                                         {"events", Json::array()},
                                         {"frames", 0},
                                         {"bytes", 0}});
  auto send = [&](const Json& message) {
    ws.text(true);
    ws.write(asio::buffer(message.dump()), ec);
    c.push_relay_event(session, "sent:" + message.value("type", ""));
  };
  // Sends the reason before closing with 1008, so the client can tell why. It returns nothing,
  // which lets callers write "return fail(...)" and leave serve() in one step.
  auto fail = [&](const std::string& message) {
    send({{"type", "error"}, {"message", message}});
    c.update_relay_session(session, "error", message);
    log_line("relay: " + message);
    ws.close(websocket::close_reason(websocket::close_code::policy_error, "protocol_error"), ec);
  };

  int sample_rate = 0;
  bool ready = false;
  std::vector<int16_t> pcm;
  int64_t account_id = 0;
  bool demo = false;  // a practice before sign-in: no account, nothing counted or kept
  std::string context = "personal";
  std::string bundle_id;
  for (;;) {
    beast::flat_buffer message;
    ws.read(message, ec);
    // A close by the client also arrives as a read error, so this is the exit when it leaves
    // before the final result.
    if (ec) {
      c.push_relay_event(session, "closed_by_client");
      return;
    }
    std::string data = beast::buffers_to_string(message.data());
    if (ws.got_binary()) {
      if (!ready) return fail("audio before ready");
      if (data.size() % 2 != 0) return fail("invalid audio frame: 16-bit PCM needs an even byte count");
      // One frame carries at most ten seconds at the announced rate.
      if (data.size() > size_t(sample_rate) * 2 * 10) return fail("invalid audio frame: too large");
      // ready implies a sampleRate of at least 8000, so the divisor is not zero. At 16000 Hz,
      // 15000 held samples are 0 whole seconds; a frame of 2000 more makes 17000, which is 1, and
      // a partial goes out. A frame spanning several seconds still brings one partial.
      size_t seconds_before = pcm.size() / size_t(sample_rate);
      // Low byte first: 0x34 0x12 becomes 0x1234. The uint8_t casts stop a byte of 0x80 or more
      // from being sign-extended over the other half.
      for (size_t i = 0; i + 1 < data.size(); i += 2)
        pcm.push_back(int16_t(uint8_t(data[i]) | uint8_t(data[i + 1]) << 8));
      {
        // Other connections use relay_sessions too. The block ends before the partial is sent, so
        // the lock is not held during a network write.
        std::lock_guard lock(c.mutex);
        auto& record = c.relay_sessions[session];
        record["frames"] = record["frames"].get<int64_t>() + 1;
        record["bytes"] = record["bytes"].get<int64_t>() + int64_t(data.size());
      }
      // A partial result after every whole second of audio, as a live recogniser gives.
      if (pcm.size() / size_t(sample_rate) > seconds_before) send({{"type", "partial"}, {"text", decode_dtmf(pcm, sample_rate)}});
      continue;
    }
    Json parsed = Json::parse(data, nullptr, false);
    // On a missing "type", operator[] gives null, which is_string() refuses along with values of
    // other kinds.
    if (parsed.is_discarded() || !parsed.is_object() || !parsed["type"].is_string()) return fail("invalid message");
    std::string type = parsed["type"];
    c.push_relay_event(session, "received:" + type);
    if (type == "start") {
      // sample_rate is tested as well because in NoReady mode ready stays false after a valid
      // start.
      if (ready || sample_rate != 0) return fail("start sent twice");
      if (!parsed["sampleRate"].is_number_integer() || parsed["sampleRate"].get<int>() < 8000 ||
          parsed["sampleRate"].get<int>() > 192000)
        return fail("invalid sampleRate");
      if (!parsed["clientSessionId"].is_string()) return fail("missing clientSessionId");
      if (std::string url_id = query_param(target, "client_session_id");
          !url_id.empty() && url_id != parsed["clientSessionId"].get<std::string>())
        return fail("clientSessionId does not match the connection");
      // The session record keeps a copy without the token, and only notes whether one was sent.
      Json shown = parsed;
      shown.erase("token");
      shown["hasToken"] = parsed.contains("token");
      c.update_relay_session(session, "start", shown);
      // A demo token skips the account lookup, so account_id stays 0 and the later steps that
      // write to an account must test demo first.
      demo = is_demo_token(parsed.value("token", ""));
      if (!demo) {
        auto account = account_for_token(c, parsed.value("token", ""));
        if (!account) return fail("unauthorized");
        if (account->deactivated) return fail("Account deactivated");
        context = parsed.value("activeContext", "personal");
        if (!c.state.has_context(account->id, context)) return fail("active_context_forbidden");
        account_id = account->id;
      }
      sample_rate = parsed["sampleRate"];
      if (parsed.contains("bundleId") && parsed["bundleId"].is_string()) bundle_id = parsed["bundleId"];
      if (mode == RelayMode::NoReady) continue;  // the client's ready timer must end this
      send({{"type", "ready"}, {"capabilities", Json::array({"stop_ack_v1"})}});
      ready = true;
    } else if (type == "stop") {
      if (!ready) return fail("stop before ready");
      c.update_relay_session(session, "stop", parsed);
      // Checked before the ack, so a stop with bad ids gets an error and no stop_ack.
      auto dictionary_ids = stop_dictionary_ids(parsed);
      if (!dictionary_ids) return fail(dictionary_ids.error());
      if (!bundle_id.empty() && !demo) {
        std::string app_name = parsed.contains("appName") && parsed["appName"].is_string() ? parsed["appName"] : "";
        c.state.add_detected_app(account_id, context, app_name.empty() ? bundle_id : app_name, bundle_id);
      }
      send({{"type", "stop_ack"}});
      // Both failure modes come after the stop_ack, so the client meets them while it waits for
      // the final text.
      if (mode == RelayMode::Error) return fail("recognition failed");
      if (mode == RelayMode::CloseBeforeFinal) {
        ws.close(websocket::close_reason(websocket::close_code::internal_error, "relay_failure"), ec);
        return;
      }
      if (mode == RelayMode::SlowFinal) std::this_thread::sleep_for(std::chrono::milliseconds(slow_final_ms));
      c.wait_while_held();
      // Hears the whole recording in one go. The partials came from DTMF decoding alone, so the
      // final text can differ from them.
      std::string text = c.recognizer.recognize(pcm, sample_rate);
      if (!demo) {
        // Samples over rate gives seconds: 24000 samples at 16000 Hz count as 1.5.
        c.state.add_usage(account_id, context, double(pcm.size()) / sample_rate, unix_now());
        record_dictation(c, account_id, context, "relay", double(pcm.size()) / sample_rate, text, *dictionary_ids);
      }
      c.update_relay_session(session, "samples", pcm.size());
      send({{"type", "final"}, {"text", text}});
      // The client closes with 1000 "completed"; wait for it.
      for (;;) {
        beast::flat_buffer rest;
        ws.read(rest, ec);
        if (ec) break;
      }
      // Read after the loop because reason() is filled in by the client's close frame.
      c.update_relay_session(session, "closeCode", int(ws.reason().code));
      c.update_relay_session(session, "closeReason", std::string(ws.reason().reason.c_str()));
      return;
    } else {
      return fail("unexpected message type " + type);
    }
  }
}

}  // namespace devcloud
