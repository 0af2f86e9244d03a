#pragma once
// A named pipe for tests of code that must never wait on one. Should that code block opening it
// for reading after all, the test fails and lets the open go on by opening the writing end once,
// so the test ends either way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

namespace app_lib::test {

class NamedPipe {
 public:
  explicit NamedPipe(std::filesystem::path path) : path_(std::move(path)) {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << path_;
  }
  const std::filesystem::path& path() const { return path_; }

  // Runs `work` and answers what it answered. A bound far beyond what an open takes tells a wait
  // on the pipe; only then is the writing end opened (without blocking: it succeeds only while a
  // reader waits) and closed, which the reader then reads as the end of the file.
  template <class Work>
  auto without_waiting(Work work) const {
    auto answer = std::async(std::launch::async, std::move(work));
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "waited on the named pipe " << path_;
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
    return answer.get();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace app_lib::test
