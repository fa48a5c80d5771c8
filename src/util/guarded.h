// Guarded<T>: a value and the mutex that guards it, shared between commands and background tasks
// through SharedGuarded<T> (a reference-counted handle). The value is reachable only through a
// lock.
//
// Blocking and "asynchronous" locks are the same mutex here: tasks are threads, and no lock is
// held across a network wait (what a request needs is copied out under the lock first).
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace zarno {

template <typename T>
class Guarded {
 public:
  template <typename... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // A held lock with access to the value; released when destroyed.
  class Lock {
   public:
    T& operator*() { return *value_; }
    T* operator->() { return value_; }
    T& get() { return *value_; }

   private:
    friend class Guarded;
    Lock(std::mutex& m, T& v) : lock_(m), value_(&v) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Lock lock() { return Lock(mutex_, value_); }

  // Runs f(value) under the lock and returns what it returns.
  template <typename F>
  decltype(auto) with(F&& f) {
    std::lock_guard guard(mutex_);
    return std::forward<F>(f)(value_);
  }

  // A copy of the value, read under the lock.
  T get() {
    std::lock_guard guard(mutex_);
    return value_;
  }

  void set(T v) {
    std::lock_guard guard(mutex_);
    value_ = std::move(v);
  }

 private:
  std::mutex mutex_;
  T value_;
};

template <typename T>
using SharedGuarded = std::shared_ptr<Guarded<T>>;

template <typename T, typename... Args>
SharedGuarded<T> make_shared_guarded(Args&&... args) {
  return std::make_shared<Guarded<T>>(std::forward<Args>(args)...);
}

}  // namespace zarno
