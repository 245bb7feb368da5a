// A mutex, its scoped lock and a condition variable that the thread-safety analysis understands
// (platform/thread_annotations.h): std::mutex and std::condition_variable underneath, with the same
// behaviour, but the analysis knows which lock a member needs and whether it is held.
//
// A condition variable's predicate runs with the lock held; a lambda that reads guarded members says so:
//   changed_.Wait(mutex_, [this]() REQUIRES(mutex_) { return started_; });
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/thread_annotations.h"

namespace platform {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  // True when the lock was free and is now held.
  bool TryLock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds the mutex from its construction to the end of its scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex.Lock(); }
  ~MutexLock() RELEASE() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// std::condition_variable on a platform::Mutex. Every wait releases the mutex while it waits and holds
// it again when it returns; the caller holds it throughout as far as the analysis is concerned.
class CondVar {
 public:
  void NotifyOne() { changed_.notify_one(); }
  void NotifyAll() { changed_.notify_all(); }

  // Until notified (or woken spuriously).
  void Wait(Mutex& mutex) REQUIRES(mutex) NO_THREAD_SAFETY_ANALYSIS {
    Adopted held(mutex);
    changed_.wait(held.lock);
  }

  // Until `done()` is true.
  template <typename Predicate>
  void Wait(Mutex& mutex, Predicate done) REQUIRES(mutex) NO_THREAD_SAFETY_ANALYSIS {
    Adopted held(mutex);
    changed_.wait(held.lock, std::move(done));
  }

  // Until notified or `until`: std::cv_status::timeout once `until` has passed.
  template <typename Clock, typename Duration>
  std::cv_status WaitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& until)
      REQUIRES(mutex) NO_THREAD_SAFETY_ANALYSIS {
    Adopted held(mutex);
    return changed_.wait_until(held.lock, until);
  }

  // Until `done()` is true or `limit` has passed; what `done()` says last.
  template <typename Rep, typename Period, typename Predicate>
  bool WaitFor(Mutex& mutex, const std::chrono::duration<Rep, Period>& limit, Predicate done)
      REQUIRES(mutex) NO_THREAD_SAFETY_ANALYSIS {
    Adopted held(mutex);
    return changed_.wait_for(held.lock, limit, std::move(done));
  }

 private:
  // The caller's lock, lent to the wait: the wait gives it back held (also when a predicate throws), and
  // the caller's MutexLock stays the one that releases it.
  struct Adopted {
    explicit Adopted(Mutex& mutex) : lock(mutex.mutex_, std::adopt_lock) {}
    ~Adopted() { lock.release(); }
    std::unique_lock<std::mutex> lock;
  };

  std::condition_variable changed_;
};

}  // namespace platform
