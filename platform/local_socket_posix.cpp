#include "platform/local_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

int ListenLocalSocket(const std::string& path, std::string& problem) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    problem = "the socket path is empty or too long";
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    problem = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  ::unlink(path.c_str());
  // Nobody can connect before listen(): the file is made private in between.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 8) != 0) {
    problem = std::string(path) + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

int AcceptLocalConnection(int listener, bool& refused) {
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      refused = false;
      return fd;
    }
    if (errno == EINTR) continue;
    // A connection that went away before it was accepted is as if none waited.
    refused = errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED;
    return -1;
  }
}

long ReadLocalConnection(int connection, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(connection, buffer, size);
    if (n >= 0) return long(n);
    if (errno == EINTR) continue;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? -1 : 0;
  }
}

void CloseLocalSocket(int descriptor, const std::string& path) {
  if (descriptor >= 0) ::close(descriptor);
  if (!path.empty()) ::unlink(path.c_str());
}

}  // namespace platform
