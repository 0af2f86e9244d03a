/*
 * A worker thread decodes the listed assets in order into a map guarded by one mutex, and take()
 * hands them out until their uses run out. release() empties the map and makes the worker stop
 * before it stores another asset; the destructor relies on that when it joins the thread.
 */
#include "shell/prepared_assets.h"

namespace app_lib::shell {

PreparedAssets::PreparedAssets(const config::AssetTable& table, std::vector<std::string> keys, int uses) {
  worker_ = std::thread([this, &table, keys = std::move(keys), uses] {
    for (const auto& key : keys) {
      auto bytes = table.get(key);
      // Locked only after the decoding, so a take() on another thread does not wait for it.
      std::lock_guard lock(mutex_);
      if (released_) break;
      if (bytes) ready_[key] = {std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)), uses};
    }
    std::lock_guard lock(mutex_);
    done_ = true;
    finished_.notify_all();
  });
}

PreparedAssets::~PreparedAssets() {
  release();
  if (worker_.joinable()) worker_.join();
}

PreparedAssets::Bytes PreparedAssets::take(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = ready_.find(key);
  if (it == ready_.end()) return nullptr;
  Bytes bytes = it->second.bytes;
  // With uses = 5 the fifth take erases the entry; the callers' shared pointers keep the bytes
  // alive.
  if (--it->second.uses_left <= 0) ready_.erase(it);
  return bytes;
}

void PreparedAssets::wait() {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [this] { return done_; });
}

void PreparedAssets::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  ready_.clear();
}

}  // namespace app_lib::shell
