#pragma once
// A mutex that remembers when a holder left it by an exception. C++ locks carry no such mark, so
// the guards check for an exception in flight when they release; once set, the mark stays for the
// life of the mutex and later holders decide what to do with the contents (refuse, ignore or
// recover).
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace app_lib {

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

// A value behind a PoisonMutex, reached only through a guard.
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
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) owner_->mutex_.mark_poisoned();
    }
    // True when the mark was set before or while this guard held the lock.
    bool poisoned() const { return owner_->mutex_.poisoned(); }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    void unlock() {
      if (std::uncaught_exceptions() > exceptions_) owner_->mutex_.mark_poisoned();
      lock_.unlock();
    }

   private:
    PoisonLock* owner_;
    std::unique_lock<PoisonMutex> lock_;
    int exceptions_;
  };

  Guard lock() { return Guard(*this); }
  // For tests and fault paths: the mark a holder ending abnormally would leave.
  void mark_poisoned() {
    std::lock_guard l(mutex_);
    mutex_.mark_poisoned();
  }

 private:
  PoisonMutex mutex_;
  T value_{};
};

template <class T>
using SharedSlot = std::shared_ptr<PoisonLock<T>>;

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

}  // namespace app_lib
