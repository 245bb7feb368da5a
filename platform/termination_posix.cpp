#include "platform/termination.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// Set up once before the handlers are installed, read by them afterwards.
struct sigaction g_earlier[kSignalCount];
int g_wake[2] = {-1, -1};
std::function<void()>* g_work = nullptr;
unsigned g_limitSeconds = 0;
// The signal being handled; 0 until the first one.
std::atomic<int> g_signal{0};

int IndexOf(int sig) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == sig) return i;
  }
  return -1;
}

// The signal's earlier handling goes on, on the calling thread: the handler installed before ours (which
// ends the children and raises the signal again), else the default action. Async-signal-safe.
[[noreturn]] void GoOn(int sig) {
  const int index = IndexOf(sig);
  struct sigaction earlier {};
  if (index >= 0) earlier = g_earlier[index];
  ::sigaction(sig, &earlier, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  if ((earlier.sa_flags & SA_SIGINFO) == 0 && earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN) {
    earlier.sa_handler(sig);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  ::_exit(128 + sig);
}

void OnSignal(int sig) {
  int none = 0;
  if (!g_signal.compare_exchange_strong(none, sig)) {
    // Another signal while the work runs: whoever sent it does not want to wait.
    GoOn(sig);
  }
  const int saved = errno;
  const char byte = static_cast<char>(sig);
  while (::write(g_wake[1], &byte, 1) < 0 && errno == EINTR) {
  }
  errno = saved;
  // The thread stays here: the watcher ends the process, and whatever this thread was doing must not
  // go on meanwhile (main returning, a job moving to its next step).
  for (;;) ::pause();
}

void OnLimit(int) { GoOn(g_signal.load()); }

void Watch() {
  char byte = 0;
  while (::read(g_wake[0], &byte, 1) != 1) {
    if (errno != EINTR) return;
  }
  const int sig = g_signal.load();
  struct sigaction limit {};
  limit.sa_handler = OnLimit;
  sigemptyset(&limit.sa_mask);
  ::sigaction(SIGALRM, &limit, nullptr);
  ::alarm(g_limitSeconds);
  try {
    (*g_work)();
  } catch (...) {
    // The signal's handling goes on whatever the work met.
  }
  GoOn(sig);
}

}  // namespace

bool RunBeforeTerminationSignals(std::function<void()> work, unsigned limitSeconds) {
  static std::function<void()> stored;
  if (g_work != nullptr) return false;
  if (::pipe2(g_wake, O_CLOEXEC) != 0) return false;
  stored = std::move(work);
  g_work = &stored;
  g_limitSeconds = limitSeconds == 0 ? 1 : limitSeconds;
  // The watcher never takes these signals itself: they must land on a thread it can go on without.
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : kSignals) sigaddset(&block, sig);
  ::pthread_sigmask(SIG_BLOCK, &block, &old);
  bool started = true;
  try {
    std::thread(Watch).detach();
  } catch (const std::system_error&) {
    started = false;
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!started) {
    ::close(g_wake[0]);
    ::close(g_wake[1]);
    g_work = nullptr;
    return false;
  }
  for (int i = 0; i < kSignalCount; ++i) {
    ::sigaction(kSignals[i], nullptr, &g_earlier[i]);
    if ((g_earlier[i].sa_flags & SA_SIGINFO) == 0 && g_earlier[i].sa_handler == SIG_IGN) continue;
    struct sigaction ours {};
    ours.sa_handler = OnSignal;
    sigemptyset(&ours.sa_mask);
    ::sigaction(kSignals[i], &ours, nullptr);
  }
  return true;
}

}  // namespace platform
