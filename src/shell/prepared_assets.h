#pragma once
// The page's assets decoded ahead of their first requests, on a thread of their own. At start the
// five windows load the same page, and decoding the script bundle takes the main thread about
// 10 ms each time, on the main window's way to its first paint. Each prepared asset serves a
// given number of requests and is then dropped; the rest are decoded when asked for, as before.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/app_context.h"

namespace app_lib::shell {

class PreparedAssets {
 public:
  using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

  // Starts decoding the keys of `table` (which must outlive this) for `uses` requests each.
  PreparedAssets(const config::AssetTable& table, std::vector<std::string> keys, int uses);
  ~PreparedAssets();
  PreparedAssets(const PreparedAssets&) = delete;
  PreparedAssets& operator=(const PreparedAssets&) = delete;

  // The decoded bytes of `key` when they are ready and still have a use; never waits.
  Bytes take(const std::string& key);
  // Drops whatever is left.
  void release();
  // Waits until every key is decoded (or released).
  void wait();

 private:
  struct Prepared {
    Bytes bytes;
    int uses_left = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Prepared> ready_;
  bool released_ = false;
  bool done_ = false;
  std::condition_variable finished_;
  std::thread worker_;
};

}  // namespace app_lib::shell
