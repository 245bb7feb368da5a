// A lock held by at most one process of the user at a time (the named mutex of a single instance).
#pragma once

#include <string>

namespace platform {

// The lock file of a name: $XDG_RUNTIME_DIR/<name>.lock, or, without an existing runtime folder, the
// same file in a private folder of the user under the temporary folder.
std::string InstanceLockPath(const std::string& name);

class InstanceLock {
 public:
  InstanceLock() = default;
  // Releases the lock (the file stays: removing it while another process opens it would let two
  // processes hold two different locks).
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock without waiting. False when another process holds it or the file cannot be
  // opened. Does nothing (true) when this object holds it already. The system releases it when the
  // process ends, however it ends.
  bool TryAcquire(const std::string& name);
  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform
