// A mutex-guarded value that remembers a holder's failure.
//
// When a holder leaves its guard's scope by an exception (an internal fault
// inside a task), the lock is marked poisoned for good, and every later lock()
// fails with kPoisonedLockText. The value is only ever touched through a
// Guard, which is held just while the value in memory is read or replaced.
//
//   PoisonMutex<std::vector<RuleMacro>> macros;
//   auto guard = macros.lock();
//   if (!guard) return guard.err();         // "poisoned lock: another task failed inside"
//   (*guard)->push_back(m);
//
// Thread-safe.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "lib/result.h"

namespace tsl {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

template <class T>
class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex* owner)
        : owner_(owner), lock_(owner->mutex_), exceptions_(std::uncaught_exceptions()) {}
    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  PoisonMutex() = default;
  explicit PoisonMutex(T value) : value_(std::move(value)) {}

  // Locks the value; fails with kPoisonedLockText once poisoned.
  Result<Guard> lock() {
    Guard guard(this);
    if (poisoned_) return Err(kPoisonedLockText);
    return Result<Guard>(std::move(guard));
  }

  bool is_poisoned() const { return poisoned_; }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace tsl
