// Compiled (never linked) by tests/scripts/thread_safety_test.py with clang's thread-safety analysis as
// errors: without FAULT it must compile cleanly; each FAULT value puts back one mistake that the
// analysis must refuse. The class follows the house pattern: members guarded by a platform::Mutex, a
// helper that requires the lock, a condition variable whose predicate reads guarded state.
#include <chrono>

#include "platform/mutex.h"

namespace {

class Counter {
 public:
  void Bump() EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    BumpLocked();
    changed_.NotifyAll();
  }

  int Read() const EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    return count_;
  }

  bool WaitForPositive() EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    changed_.Wait(mutex_, [this]() REQUIRES(mutex_) { return count_ > 0; });
    return changed_.WaitFor(mutex_, std::chrono::milliseconds(1), [this]() REQUIRES(mutex_) { return count_ > 1; });
  }

  bool TryBump() EXCLUDES(mutex_) {
    if (!mutex_.TryLock()) return false;
    BumpLocked();
    mutex_.Unlock();
    return true;
  }

#if FAULT == 1
  void WriteWithoutLock() { count_ = 0; }
#elif FAULT == 2
  int ReadWithoutLock() const { return count_; }
#elif FAULT == 3
  void CallWithoutLock() { BumpLocked(); }
#elif FAULT == 4
  void LockTwice() {
    platform::MutexLock lock(mutex_);
    Bump();
  }
#elif FAULT == 5
  void PredicateWithoutRule() {
    platform::MutexLock lock(mutex_);
    changed_.Wait(mutex_, [this] { return count_ > 0; });
  }
#elif FAULT == 6
  void LockNeverGivenBack() { mutex_.Lock(); }
#elif FAULT == 7
  void WaitWithoutLock() { changed_.Wait(mutex_); }
#endif

 private:
  void BumpLocked() REQUIRES(mutex_) { ++count_; }

  mutable platform::Mutex mutex_;
  platform::CondVar changed_;
  int count_ GUARDED_BY(mutex_) = 0;
};

}  // namespace

int UseCounter() {
  Counter counter;
  counter.Bump();
  counter.TryBump();
  return counter.WaitForPositive() ? counter.Read() : 0;
}
