#include "platform/piped_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

static_assert(sizeof(pid_t) <= sizeof(int), "a process id fits the int of PipedChild::pid()");

namespace platform {
namespace {

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The children being followed, for the termination handler: a fixed table of slots that a signal
// handler may read (0: free).
constexpr int kMaxChildren = 16;
std::atomic<pid_t> followed[kMaxChildren];

void Follow(pid_t pid) {
  for (auto& slot : followed) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, pid)) return;
  }
}

void Unfollow(pid_t pid) {
  for (auto& slot : followed) {
    pid_t mine = pid;
    if (slot.compare_exchange_strong(mine, 0)) return;
  }
}

// A group and, when it cannot be signalled (its leader failed to make it), the leader alone.
void SignalGroup(pid_t leader, int sig) {
  if (::kill(-leader, sig) != 0) ::kill(leader, sig);
}

// A followed child has not been reaped, so its id still names it and the group it leads.
void SignalFollowed(int sig) {
  for (auto& slot : followed) {
    pid_t pid = slot.load();
    if (pid > 0) SignalGroup(pid, sig);
  }
}

void EndChildrenAndDie(int sig) {
  SignalFollowed(sig == SIGINT ? SIGINT : SIGTERM);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Reaps a child left running once it ends. A thread that cannot be made leaves the child to be reaped
// by init when this process ends.
void ReapWhenEnded(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Starts `program` (a bare name is looked up in PATH) with the three standard streams on the given pipe
// ends. 0, or the error number.
int Spawn(const std::string& program, char* const* argv, int in, int out, int err, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copies, so only the three standard streams reach the child.
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling whatever this process has installed.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // A group of its own: the child and whatever it starts can be ended together, and signals meant for
  // this process's group (a terminal's Ctrl-C) reach it only through this process.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  bool bare = program.find('/') == std::string::npos;
  int rc = bare ? ::posix_spawnp(&pid, argv[0], &actions, &attr, argv, environ)
                : ::posix_spawn(&pid, argv[0], &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

// Starts the program file open as `programFd` as Spawn starts a named one. The system has no spawn from a
// descriptor, so this forks: the child calls only what is safe after a fork of a threaded process, sets
// the same start state as Spawn (three streams, default signal handling, nothing blocked) and runs the
// descriptor's file (fexecve: no /proc needed). A failed run reaches the parent through a pipe.
int SpawnFromDescriptor(int programFd, char* const* argv, int in, int out, int err, pid_t& pid) {
  int status[2] = {-1, -1};
  if (::pipe2(status, O_CLOEXEC) != 0) return errno;
  char* const* envp = environ;
  // Nothing of this process's handlers may run in the child before they are reset there.
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  pid = ::fork();
  if (pid == 0) {
    // A group of its own, as Spawn makes it.
    ::setpgid(0, 0);
    for (int sig = 1; sig < NSIG; ++sig) {
      struct sigaction sa {};
      sa.sa_handler = SIG_DFL;
      ::sigaction(sig, &sa, nullptr);  // refused for SIGKILL, SIGSTOP and the C library's own: no matter
    }
    int failure = 0;
    if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) {
      failure = errno;
    } else {
      ::fcntl(programFd, F_SETFD, 0);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::fexecve(programFd, argv, envp);
      failure = errno;
    }
    ssize_t ignored = ::write(status[1], &failure, sizeof(failure));
    (void)ignored;
    ::_exit(127);
  }
  int forkError = pid < 0 ? errno : 0;
  // Also from this side, so that the group exists before anyone signals it (an error once the child has
  // run its program is harmless: it made the group itself).
  if (pid > 0) ::setpgid(pid, pid);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(status[1]);
  if (forkError != 0) {
    ::close(status[0]);
    return forkError;
  }
  // The pipe closes at the child's successful run (close-on-exec) or carries why it failed.
  int failure = 0;
  ssize_t n;
  do {
    n = ::read(status[0], &failure, sizeof(failure));
  } while (n < 0 && errno == EINTR);
  ::close(status[0]);
  if (n == static_cast<ssize_t>(sizeof(failure))) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return failure != 0 ? failure : ENOEXEC;
  }
  return 0;
}

}  // namespace

void EndFollowedChildren() { SignalFollowed(SIGTERM); }

void EndChildrenWithProcess() {
  struct sigaction sa {};
  sa.sa_handler = &EndChildrenAndDie;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

PipedChild::~PipedChild() {
  stopDrain_ = true;
  if (errorDrain_.joinable()) errorDrain_.join();
  CloseFd(outRead_);
  CloseFd(errRead_);
  // Reap a child that has ended so that it leaves no zombie; a running one is reaped once it ends.
  if (pid_ > 0 && !ended_) HasEnded();
  if (pid_ > 0 && !ended_) {
    // A child left running is no longer followed: it is left behind on purpose, and once reaped its id
    // may name another process.
    Unfollow(pid_);
    ReapWhenEnded(pid_);
  }
}

bool PipedChild::Start(const std::vector<std::string>& arguments, int programFd) {
  if (pid_ > 0 || arguments.empty() || arguments[0].empty()) {
    startError_ = EINVAL;
    return false;
  }
  // Created in the order error, output, input, like the three anonymous pipes of the original.
  int err[2] = {-1, -1}, out[2] = {-1, -1}, in[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* p : {err, out, in}) {
      CloseFd(p[0]);
      CloseFd(p[1]);
    }
  };
  if (::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
    startError_ = errno;
    closeAll();
    return false;
  }

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = programFd >= 0 ? SpawnFromDescriptor(programFd, argv.data(), in[0], out[1], err[1], pid)
                          : Spawn(arguments[0], argv.data(), in[0], out[1], err[1], pid);
  if (rc != 0) {
    startError_ = rc;
    closeAll();
    return false;
  }
  pid_ = pid;
  Follow(pid);
  // The ends given to the child are closed in the parent. Nothing is ever written to the child's
  // input: closing it at once gives a child that reads its input an end of file instead of a wait
  // that would never end.
  CloseFd(in[0]);
  CloseFd(in[1]);
  CloseFd(out[1]);
  CloseFd(err[1]);
  outRead_ = out[0];
  errRead_ = err[0];
  errorDrain_ = std::thread([this] { DrainError(); });
  return true;
}

void PipedChild::DrainError() {
  char buffer[16384];
  while (!stopDrain_) {
    pollfd p{errRead_, POLLIN, 0};
    int ready = ::poll(&p, 1, 200);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t n = ::read(errRead_, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // every writer has closed the stream
    errorBytes_ += static_cast<size_t>(n);
  }
}

bool PipedChild::HasEnded() {
  if (ended_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    ended_ = true;
    exitCode_ = DecodeStatus(status);
  } else if (r < 0 && errno == ECHILD) {
    ended_ = true;  // reaped elsewhere; the code is unknown
  }
  if (ended_) Unfollow(pid_);
  return ended_;
}

int PipedChild::Wait() {
  if (pid_ <= 0) return -1;
  while (!ended_) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, 0);
    if (r == pid_) {
      ended_ = true;
      exitCode_ = DecodeStatus(status);
    } else if (r < 0 && errno != EINTR) {
      ended_ = true;
    }
  }
  Unfollow(pid_);
  return exitCode_;
}

bool PipedChild::Signal(int signal) {
  if (pid_ <= 0 || HasEnded()) return false;
  return ::kill(pid_, signal) == 0;
}

void PipedChild::EndGroup(int graceMs) {
  if (pid_ <= 0 || ended_) return;
  SignalGroup(pid_, SIGTERM);
  // The child is looked at without being reaped: until it is, its id names it and its group, so the
  // SIGKILL below cannot reach a stranger.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  for (int lookMs = 1; std::chrono::steady_clock::now() < deadline; lookMs = std::min(lookMs * 2, 50)) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(lookMs));
  }
  SignalGroup(pid_, SIGKILL);
  Wait();
}

bool PipedChild::WaitForOutputEnd(int timeoutMs) {
  if (outRead_ < 0) return true;
  // With no event asked for, poll reports only the hang-up (and errors): the bytes the child wrote are
  // left for ReadOutput.
  pollfd p{outRead_, 0, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    int ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

long PipedChild::ReadOutput(char* buffer, size_t size, int timeoutMs) {
  if (outRead_ < 0 || size == 0) return -1;
  pollfd p{outRead_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return -1;
  ssize_t n;
  do {
    n = ::read(outRead_, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  return static_cast<long>(n);
}

}  // namespace platform
