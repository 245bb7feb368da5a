// A child process of a test: a program started with pipes on its standard input and output, as the
// test servers are.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

// A child process with a pipe on its standard input (closing it ends our server) and its standard
// output read line by line.
class SpawnedChild {
 public:
  explicit SpawnedChild(const std::vector<std::string>& argv);
  ~SpawnedChild();  // SIGKILL if still running, then waited for
  SpawnedChild(const SpawnedChild&) = delete;
  SpawnedChild& operator=(const SpawnedChild&) = delete;

  // One line of standard output without its end; false at end of output.
  bool ReadLine(std::string& line);
  void Kill(int signal);
  // Closes the pipe to the child's standard input (our servers end at its end).
  void CloseInput();
  // Waits for the child; its exit status (or 128 + signal).
  int Wait();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  std::string pending_;
  bool waited_ = false;
  int status_ = -1;
};

}  // namespace testing_support
