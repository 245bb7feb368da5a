// Small helpers of the POSIX implementations in this folder; not part of the platform's interface.
#pragma once

#include <cstddef>

namespace platform::posix {

// Writes all `size` bytes to `fd`, going on after interruptions and short writes. False (errno set)
// when a write fails or writes nothing.
bool WriteAll(int fd, const void* data, std::size_t size);

}  // namespace platform::posix
