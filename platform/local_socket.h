// A listening local (Unix domain) stream socket of this user, for short messages from other programs
// (the counterpart of a window message sent to a window of another process). Descriptors are plain
// ints; every call leaves them non-blocking and closed on exec.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Listens at `path`: a socket file left there is removed first (the caller knows it is stale), and the
// new one may be used by this user only (mode 0600). -1 when it cannot be made; `problem` says why.
int ListenLocalSocket(const std::string& path, std::string& problem);

// One waiting connection of `listener`, or -1: when none waits (`refused` false), or when the system
// refuses one now (`refused` true: out of descriptors, say; the connection keeps waiting, so the caller
// must not try again at once).
int AcceptLocalConnection(int listener, bool& refused);

// Up to `size` bytes of `connection`: > 0 bytes read, 0 the sender closed (or the connection failed),
// -1 nothing waits now.
long ReadLocalConnection(int connection, char* buffer, std::size_t size);

// Closes a descriptor of these functions; a listener's socket file is removed with `path`.
void CloseLocalSocket(int descriptor, const std::string& path = std::string());

}  // namespace platform
