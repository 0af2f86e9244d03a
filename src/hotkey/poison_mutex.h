#pragma once
// A mutex that remembers when a holder left it by an exception: the mark is set for good, and
// later holders decide what to do with the contents (the hotkey commands refuse, the listener and
// the Escape-cancel state ignore or recover).
#include <exception>
#include <mutex>

namespace app_lib::hotkey {

class PoisonMutex {
 public:
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }
  bool poisoned() const { return poisoned_; }
  void mark_poisoned() { poisoned_ = true; }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // written and read only while holding the mutex
};

// Holds a PoisonMutex; poisons it when released during stack unwinding.
class PoisonGuard {
 public:
  explicit PoisonGuard(PoisonMutex& mutex) : mutex_(&mutex), exceptions_(std::uncaught_exceptions()) { mutex.lock(); }
  PoisonGuard(PoisonMutex& mutex, std::try_to_lock_t)
      : mutex_(mutex.try_lock() ? &mutex : nullptr), exceptions_(std::uncaught_exceptions()) {}
  PoisonGuard(const PoisonGuard&) = delete;
  PoisonGuard& operator=(const PoisonGuard&) = delete;
  ~PoisonGuard() {
    if (!mutex_) return;
    if (std::uncaught_exceptions() > exceptions_) mutex_->mark_poisoned();
    mutex_->unlock();
  }
  bool owns_lock() const { return mutex_ != nullptr; }
  bool poisoned() const { return mutex_ && mutex_->poisoned(); }

 private:
  PoisonMutex* mutex_;
  int exceptions_;
};

}  // namespace app_lib::hotkey
