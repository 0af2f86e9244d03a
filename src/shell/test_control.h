#pragma once
// A control socket for the end-to-end tests, opened only when the program is started with
// VUMO_TEST_CONTROL_SOCKET. Each line is a JSON request {id, op, label, script}; "eval" runs the
// script as an async function body in that window's page and answers {id, ok, value|error}.
#include <atomic>
#include <string>
#include <thread>

namespace app_lib::shell {

class GtkApp;

class TestControl {
 public:
  TestControl(GtkApp& app, std::string socket_path);
  ~TestControl();

 private:
  void serve();
  void serve_connection(int fd);

  GtkApp& app_;
  std::string path_;
  int listen_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace app_lib::shell
