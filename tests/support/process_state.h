// What /proc says about a process of the tests' own PID namespace.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace testing_support {

// The state letter of a process ('Z' for one that has ended and waits to be reaped), or 0 when there
// is no such process.
inline char ProcessState(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() ? 0 : text[paren + 2];
}

// True when the process has ended, reaped or not.
inline bool ProcessHasEnded(int pid) {
  char state = ProcessState(pid);
  return state == 0 || state == 'Z' || state == 'X';
}

// The process id written to a file as text (0 when there is none).
inline int ReadPidFile(const std::string& path) {
  std::ifstream in(path);
  int pid = 0;
  in >> pid;
  return pid;
}

}  // namespace testing_support
