#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace platform {

InstanceLock::~InstanceLock() { Release(); }

bool InstanceLock::TryAcquire(const std::string& name) {
  if (fd_ >= 0) return true;
  problem_.clear();
  std::string id = name + "." + std::to_string(::geteuid());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (id.size() + 1 > sizeof(address.sun_path)) {
    problem_ = "name too long";
    return false;
  }
  // A leading zero byte puts the name in the abstract namespace.
  std::memcpy(address.sun_path + 1, id.data(), id.size());
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + id.size());
  const auto* where = reinterpret_cast<const sockaddr*>(&address);

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    problem_ = std::strerror(errno);
    return false;
  }
  // Listening lets a later instance ask who holds the name.
  if (::bind(fd, where, length) == 0 && ::listen(fd, 8) == 0) {
    fd_ = fd;
    return true;
  }
  int error = errno;
  ::close(fd);
  if (error != EADDRINUSE) {
    problem_ = std::strerror(error);
    return false;
  }
  // The name is taken: by this user's other installer, or by someone else squatting it.
  int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return false;  // cannot tell: another instance is the likely holder
  ucred peer{};
  socklen_t size = sizeof(peer);
  bool asked = ::connect(probe, where, length) == 0 && ::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
  int connectError = errno;
  ::close(probe);
  if (asked && peer.uid != ::geteuid()) {
    problem_ = "held by user id " + std::to_string(peer.uid);
  } else if (!asked && connectError == ECONNREFUSED) {
    problem_ = "held by a process that does not answer";  // bound without listening: not an installer
  }
  return false;
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
