// Places the scripted child program in a test folder under a given name, with its script beside it.
#pragma once

#include <string>

#include "platform/file_ops.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

// Copies the scripted child to `path` (with the given permission bits) and writes its script.
inline std::string PlaceScriptedChild(const std::string& path, const std::string& script, unsigned mode = 0755) {
  platform::CopyFileOver(SCRIPTED_CHILD, path, mode);
  WriteFile(path + ".script", script);
  return path;
}

// The arguments the scripted child was started with (empty when it never ran).
inline std::string RecordedArguments(const std::string& path) { return ReadFile(path + ".args"); }

}  // namespace testing_support
