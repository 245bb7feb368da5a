#include "platform/crash_handler.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <vector>

namespace platform {
namespace {

std::function<void()>* g_report = nullptr;
std::atomic<bool> g_reporting{false};
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void RunReportOnce() {
  bool expected = false;
  if (!g_reporting.compare_exchange_strong(expected, true)) return;
  if (g_report != nullptr && *g_report) {
    try {
      (*g_report)();
    } catch (...) {
      // A failing report must not hide the crash itself.
    }
  }
}

void OnFatalSignal(int sig) {
  RunReportOnce();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void OnTerminate() {
  RunReportOnce();
  // abort() raises SIGABRT, whose handler finds the report done and only re-raises.
  signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace

void InstallCrashHandler(std::function<void()> report) {
  static std::function<void()> stored;
  stored = std::move(report);
  g_report = &stored;

  static std::vector<char> altStack(static_cast<size_t>(SIGSTKSZ) + 65536);
  stack_t ss{};
  ss.ss_sp = altStack.data();
  ss.ss_size = altStack.size();
  ss.ss_flags = 0;
  sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  sa.sa_handler = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int sig : kSignals) sigaction(sig, &sa, nullptr);
  std::set_terminate(OnTerminate);
}

void IgnoreWriteSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

void EndProcessWithin(unsigned seconds) { ::alarm(seconds); }

}  // namespace platform
