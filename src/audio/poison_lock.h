#pragma once
// A mutex around a value that remembers when a holder left by an exception. C++ locks carry no
// such mark, so the guard checks for an exception in flight when it releases; once set, the mark
// stays for the life of the slot and every later holder sees it.
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace app_lib::audio {

template <class T>
class PoisonLock {
 public:
  PoisonLock() = default;
  explicit PoisonLock(T value) : value_(std::move(value)) {}

  class Guard {
   public:
    explicit Guard(PoisonLock& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guard&&) = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    // True when the mark was set before or while this guard held the lock.
    bool poisoned() const { return owner_->poisoned_; }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    void unlock() {
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
      lock_.unlock();
    }

   private:
    PoisonLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Guard lock() { return Guard(*this); }
  // For tests and fault paths: the mark a holder ending abnormally would leave.
  void mark_poisoned() {
    std::lock_guard l(mutex_);
    poisoned_ = true;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

template <class T>
using SharedSlot = std::shared_ptr<PoisonLock<T>>;

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

}  // namespace app_lib::audio
