// Runs a program to its end, as the tests of our own programs do.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
  int exitCode = -1;  // -1: it could not be started
  std::string output;
};

// Runs a program from its arguments (no shell) in the current environment to its end: its exit code
// and standard output. Its errors go where ours go.
ProgramResult RunProgram(const std::vector<std::string>& arguments);

}  // namespace testing_support
