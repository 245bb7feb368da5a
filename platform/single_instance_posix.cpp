#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/file_system.h"

namespace platform {

std::string InstanceLockPath(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A runtime folder named but missing (an environment kept from another session) must not make every
  // installer look like a second one: the private folder under the temporary folder serves instead.
  if (runtime != nullptr && *runtime != '\0' && IsDirectory(runtime)) {
    return std::string(runtime) + "/" + name + ".lock";
  }
  std::string folder = TempPath() + "vozizur-" + std::to_string(::getuid());
  // A shared folder that another user could plant a link in must not hold the lock file.
  if (!EnsurePrivateFolder(folder)) return {};
  return folder + "/" + name + ".lock";
}

InstanceLock::~InstanceLock() { Release(); }

bool InstanceLock::TryAcquire(const std::string& name) {
  if (fd_ >= 0) return true;
  std::string path = InstanceLockPath(name);
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
