// A lock held by at most one process of the user at a time (the named mutex of a single instance).
#pragma once

#include <string>

namespace platform {

// The lock is the abstract local socket "<name>.<effective user id>": it belongs to no folder, so it
// does not depend on the environment (XDG_RUNTIME_DIR, TMPDIR) or on files another user could make,
// and the system releases it when the process ends, however it ends.
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock without waiting. False when another process holds it (problem() is then empty when
  // that process is this user's, else it tells who holds the name) or when no lock can be made at all
  // (problem() says why). Does nothing (true) when this object holds it already.
  bool TryAcquire(const std::string& name);
  void Release();
  bool held() const { return fd_ >= 0; }
  const std::string& problem() const { return problem_; }

 private:
  int fd_ = -1;
  std::string problem_;
};

}  // namespace platform
