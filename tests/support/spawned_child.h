// A child process of a test: a program started with pipes on its standard input and output, as the
// test servers are. Header-only, so that programs outside the test libraries can start one too.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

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

inline SpawnedChild::SpawnedChild(const std::vector<std::string>& argv) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int r = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  stdinFd_ = in[1];
  stdoutFd_ = out[0];
  if (r != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

inline SpawnedChild::~SpawnedChild() {
  if (!waited_) {
    Kill(SIGKILL);
    Wait();
  }
  CloseInput();
  if (stdoutFd_ >= 0) close(stdoutFd_);
}

inline void SpawnedChild::CloseInput() {
  if (stdinFd_ >= 0) close(stdinFd_);
  stdinFd_ = -1;
}

inline bool SpawnedChild::ReadLine(std::string& line) {
  for (;;) {
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    char buffer[4096];
    ssize_t n = read(stdoutFd_, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (pending_.empty()) return false;
      line.swap(pending_);
      pending_.clear();
      return true;
    }
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

inline void SpawnedChild::Kill(int signal) {
  if (pid_ > 0 && !waited_) kill(pid_, signal);
}

inline int SpawnedChild::Wait() {
  if (waited_ || pid_ <= 0) return status_;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  waited_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

}  // namespace testing_support
