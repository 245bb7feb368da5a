// Looking for a running program by the file name of its executable.
#pragma once

#include <string>

namespace platform {

// The id of the first running process whose executable file name (without folder) is exactly
// `name` (case matters): the target of /proc/<pid>/exe, or the file part of its first argument when
// that link cannot be read (another user's process). 0 when none runs or the list cannot be read.
unsigned FindProcessByName(const std::string& name);

}  // namespace platform
