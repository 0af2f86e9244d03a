/*
 * Binds one acceptor per loopback address in the constructor, then serves them with blocking
 * calls: start() gives each acceptor a thread in accept_loop, which hands each accepted socket to
 * a detached thread of its own. That thread reads a request, calls the shared handler and writes
 * the answer until the connection ends, so the handler runs on several threads at once. Those
 * threads also use `this` and stop() waits for none of them, so the server has to outlive them.
 */
#include "http_server.h"

#include "updates.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/core.hpp>
#include <iostream>

namespace devcloud {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Parses literal addresses without a name lookup; text that does not parse counts as not loopback.
bool is_loopback_host(const std::string& host) {
  boost::system::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  return !ec && address.is_loopback();
}

HttpServer::HttpServer(const std::vector<std::string>& hosts, unsigned short port, HttpHandler handler)
    : handler_(std::move(handler)), port_(port) {
  for (const auto& host : hosts) {
    if (!is_loopback_host(host)) throw std::runtime_error("refusing to listen on a non-loopback address: " + host);
    auto address = asio::ip::make_address(host);
    auto acceptor = std::make_unique<tcp::acceptor>(io_);
    tcp::endpoint endpoint(address, port_);
    acceptor->open(endpoint.protocol());
    acceptor->set_option(asio::socket_base::reuse_address(true));
    if (address.is_v6()) acceptor->set_option(asio::ip::v6_only(true));
    boost::system::error_code ec;
    acceptor->bind(endpoint, ec);
    if (ec) {
      // ::1 may be missing on a host without IPv6; the IPv4 loopback is enough then.
      if (address.is_v6() && acceptors_.size() > 0) continue;
      throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port_) + ": " + ec.message());
    }
    acceptor->listen();
    // With port 0 the system picks one at the first bind; keeping it makes the later addresses
    // share it and lets port() report it.
    if (port_ == 0) port_ = acceptor->local_endpoint().port();
    acceptors_.push_back(std::move(acceptor));
  }
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start() {
  for (auto& acceptor : acceptors_) threads_.emplace_back([this, a = acceptor.get()] { accept_loop(*a); });
}

// The process ends right after; a blocking accept is not woken, so the threads are left to it.
void HttpServer::stop() {
  // The exchange makes a second call do nothing, as when the destructor follows an explicit
  // stop().
  if (stopping_.exchange(true)) return;
  for (auto& t : threads_) t.detach();
}

void HttpServer::accept_loop(tcp::acceptor& acceptor) {
  while (!stopping_) {
    boost::system::error_code ec;
    tcp::socket socket(io_);
    acceptor.accept(socket, ec);
    if (ec) {
      if (stopping_) return;
      continue;
    }
    std::thread([this, socket = std::move(socket)]() mutable {
      // Kept for the whole connection, since a read may already take in bytes of the next request.
      beast::flat_buffer buffer;
      for (;;) {
        HttpRequest request;
        http::request_parser<http::string_body> parser;
        // A body over 64 MiB makes the read fail, which closes the connection without an answer.
        parser.body_limit(64 * 1024 * 1024);
        boost::system::error_code read_error;
        http::read(socket, buffer, parser, read_error);
        if (read_error) break;
        request = parser.release();
        HttpResponse response;
        try {
          // An exception leaving the thread's function would end the process, so it becomes a 500
          // for this request.
          response = handler_(request);
        } catch (const std::exception& e) {
          std::cerr << "[devcloud] handler failed: " << e.what() << std::endl;
          response = HttpResponse(http::status::internal_server_error, request.version());
          response.set(http::field::content_type, "application/json");
          response.body() = R"({"error":"internal_error"})";
        }
        response.version(request.version());
        response.keep_alive(request.keep_alive());
        // Derives Content-Length from the body, so it has to come after the last change to it.
        response.prepare_payload();
        if (write_faulty_answer(socket, response)) break;
        boost::system::error_code write_error;
        http::write(socket, response, write_error);
        if (write_error || !request.keep_alive()) break;
      }
      boost::system::error_code ignored;
      socket.shutdown(tcp::socket::shutdown_both, ignored);
    }).detach();
  }
}

}  // namespace devcloud
