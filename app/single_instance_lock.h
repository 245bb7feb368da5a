// SingleInstanceLock: at most one installer per user at a time. The lock's name is the fixed prefix
// "R1A547VI89R0IR61_" followed by the name given to Acquire; it is held until Release, the object's end
// or the process's end, however the process ends.
#pragma once

#include <string>

#include "platform/single_instance.h"

class SingleInstanceLock {
 public:
  static constexpr const char* kPrefix = "R1A547VI89R0IR61_";

  // Takes the lock unless this object holds it already; held() tells whether it is held.
  void Acquire(const std::string& name) { lock_.TryAcquire(kPrefix + name); }
  bool held() const { return lock_.held(); }
  // Why no lock could be had, in words; empty when this user's other installer holds it.
  const std::string& problem() const { return lock_.problem(); }
  void Release() { lock_.Release(); }

 private:
  platform::InstanceLock lock_;
};
