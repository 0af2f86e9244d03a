/*
 * Serves JSON requests, one per line, on a Unix socket: one thread accepts, and each connection is
 * read on a detached thread of its own. "ping" is answered right there, while "windows" and "eval"
 * are posted to the main thread, where the windows are used. Answers can therefore come in another
 * order than the requests, and a client matches them by id.
 */
#include "shell/test_control.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "base/logging.h"
#include "shell/gtk_app.h"
#include "shell/gtk_window.h"

namespace app_lib::shell {

namespace {
// Shared by the reading thread and each answer still pending; the last one to let go closes the
// descriptor, so a late eval result never writes to a reused number.
struct Connection {
  int fd;
  std::mutex write_mutex;
  ~Connection() { ::close(fd); }
  void send(const Json& answer) {
    // Without indentation the answer stays on one line, and invalid UTF-8 is replaced instead of
    // throwing. The lock keeps lines from different threads from mixing.
    std::string line = answer.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::lock_guard lock(write_mutex);
    std::size_t off = 0;
    while (off < line.size()) {
      // send may take only part of the line, hence the loop. MSG_NOSIGNAL turns a closed peer into
      // an error return instead of a SIGPIPE that would end the program.
      ssize_t n = ::send(fd, line.data() + off, line.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += std::size_t(n);
    }
  }
};
}  // namespace

TestControl::TestControl(GtkApp& app, std::string socket_path) : app_(app), path_(std::move(socket_path)) {
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
  ::unlink(path_.c_str());
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 4) != 0) {
    logging::error("app_lib::shell", "Test control socket unavailable: {}", std::strerror(errno));
    return;
  }
  thread_ = std::thread([this] { serve(); });
}

TestControl::~TestControl() {
  // Set before the shutdown that wakes accept4, so that serve() sees it and returns. The
  // descriptor is closed only after the join, while nobody can be accepting on it.
  stop_ = true;
  if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  ::unlink(path_.c_str());
}

void TestControl::serve() {
  while (!stop_) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stop_) return;
      continue;
    }
    std::thread([this, fd] { serve_connection(fd); }).detach();
  }
}

void TestControl::serve_connection(int fd) {
  auto connection = std::make_shared<Connection>();
  connection->fd = fd;
  std::string buffer;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return;
    buffer.append(chunk, std::size_t(n));
    std::size_t newline;
    // One recv can bring several lines or part of one: after `{"op":"ping"}`, a newline and
    // `{"op"`, the ping is answered and the rest stays in the buffer for the next recv.
    while ((newline = buffer.find('\n')) != std::string::npos) {
      std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      Json request = Json::parse(line, nullptr, false);
      // A line that is not JSON has no id to answer to, so it is skipped in silence.
      if (request.is_discarded()) continue;
      Json id = request.value("id", Json());
      std::string op = request.value("op", std::string());
      if (op == "ping") {
        connection->send({{"id", id}, {"ok", true}, {"value", "pong"}});
      } else if (op == "windows") {
        (void)app_.post_to_main([this, connection, id] {
          Json out = Json::array();
          for (auto& w : app_.windows()) {
            auto visible = w->is_visible();
            // A failed visibility query is reported as not visible.
            out.push_back({{"label", w->label()}, {"visible", visible && *visible}});
          }
          connection->send({{"id", id}, {"ok", true}, {"value", out}});
        });
      } else if (op == "eval") {
        std::string label = request.value("label", std::string("main"));
        std::string script = request.value("script", std::string());
        (void)app_.post_to_main([this, connection, id, label, script] {
          // A window that is not a GtkWebWindow is answered like a missing one.
          auto window = std::dynamic_pointer_cast<GtkWebWindow>(app_.get_window(label));
          if (!window) {
            connection->send({{"id", id}, {"ok", false}, {"error", "no window " + label}});
            return;
          }
          window->call_async(script, [connection, id](bool ok, std::string text) {
            if (!ok) return connection->send({{"id", id}, {"ok", false}, {"error", text}});
            // Text that parses as JSON is passed on as that value, other text as a string: 42
            // arrives as a number, hello as "hello".
            Json value = Json::parse(text, nullptr, false);
            connection->send({{"id", id}, {"ok", true}, {"value", value.is_discarded() ? Json(text) : value}});
          });
        });
      } else {
        connection->send({{"id", id}, {"ok", false}, {"error", "unknown op"}});
      }
    }
  }
}

}  // namespace app_lib::shell
