#pragma once
// A small HTTP/1.1 server on Boost.Beast: one thread per connection, keep-alive, every request
// handed to one handler. Listens on loopback addresses only.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>

namespace devcloud {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;
using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
 public:
  // Binds every address now (throws on failure); serves after start().
  HttpServer(const std::vector<std::string>& hosts, unsigned short port, HttpHandler handler);
  ~HttpServer();
  void start();
  void stop();
  unsigned short port() const { return port_; }

 private:
  void accept_loop(boost::asio::ip::tcp::acceptor& acceptor);
  boost::asio::io_context io_;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
  std::vector<std::thread> threads_;
  HttpHandler handler_;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
};

// True for 127.0.0.0/8 and ::1 (and their names "localhost", "127.0.0.1", "::1").
bool is_loopback_host(const std::string& host);

}  // namespace devcloud
