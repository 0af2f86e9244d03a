#pragma once
// A small HTTP server on a loopback port for the updater's tests: for each path, a head with the
// status (and the length when given), then `chunks` copies of `chunk`, one every `every`; it can
// hang after the head, or hold the last byte of the body until the test lets it go.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace app_lib::test {

// The body's last byte waits until `release` is set; `held` is set once the rest was sent.
struct LastByteHold {
  std::promise<void> held;
  std::promise<void> release;
};

struct Serve {
  int status = 200;
  std::optional<std::size_t> content_length;
  std::string chunk = "xx";
  std::chrono::milliseconds every{0};
  std::size_t chunks = 1;
  bool hang = false;  // after the head, send nothing until the server is stopped
  LastByteHold* hold_last_byte = nullptr;
  std::promise<void>* hanging = nullptr;  // set once the first hanging answer's head was sent
};

class LoopbackServer {
 public:
  // The same answer for every path.
  explicit LoopbackServer(Serve serve) : LoopbackServer(std::map<std::string, Serve>{{"", std::move(serve)}}) {}
  // An answer by path ("" for any other path; a path with none gets 404).
  explicit LoopbackServer(std::map<std::string, Serve> routes) : routes_(std::move(routes)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      ADD_FAILURE() << "no loopback socket";
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string url(const std::string& path = "/package") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // How many requests arrived whole.
  int requests() const { return requests_; }

 private:
  void run() {
    pollfd p{fd_, POLLIN, 0};
    while (!stop_) {
      if (::poll(&p, 1, 20) <= 0) continue;
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      answer(client);
      ::close(client);
    }
  }
  bool send_all(int client, const char* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
      ssize_t n = ::send(client, data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool send_all(int client, const std::string& data) { return send_all(client, data.data(), data.size()); }
  void answer(int client) {
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    ++requests_;
    const auto path_start = request.find(' ') + 1;
    const std::string path = request.substr(path_start, request.find(' ', path_start) - path_start);
    auto route = routes_.find(path);
    if (route == routes_.end()) route = routes_.find("");
    if (route == routes_.end()) {
      send_all(client, "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    const Serve& serve = route->second;
    std::string head = "HTTP/1.1 " + std::to_string(serve.status) + " Status\r\nConnection: close\r\n";
    if (serve.content_length) head += "Content-Length: " + std::to_string(*serve.content_length) + "\r\n";
    if (!send_all(client, head + "\r\n")) return;
    if (serve.hang && serve.hanging && !told_hanging_) {
      told_hanging_ = true;
      serve.hanging->set_value();
    }
    while (serve.hang && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (std::size_t i = 0; i < serve.chunks && !stop_; ++i) {
      const bool last = i + 1 == serve.chunks;
      if (last && serve.hold_last_byte && !serve.chunk.empty()) {
        if (!send_all(client, serve.chunk.data(), serve.chunk.size() - 1)) return;
        serve.hold_last_byte->held.set_value();
        serve.hold_last_byte->release.get_future().wait();
        if (!send_all(client, serve.chunk.data() + serve.chunk.size() - 1, 1)) return;
        continue;
      }
      if (!send_all(client, serve.chunk)) return;  // the client gave up
      if (serve.every.count() > 0) std::this_thread::sleep_for(serve.every);
    }
  }

  std::map<std::string, Serve> routes_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  bool told_hanging_ = false;  // the server's thread only
  std::thread thread_;
};

}  // namespace app_lib::test
