#include "platform/termination.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/temp_dir.h"

using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// Runs `body` in a child process that receives `sig` once `body` has set things up; the child's wait
// status. A child still alive after a minute is killed (SIGKILL then names the hang).
int StatusOfChild(int sig, const std::function<void()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::kill(::getpid(), sig);
    for (;;) ::pause();
  }
  int status = 0;
  for (int i = 0; i < 6000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(10000);
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  return status;
}

}  // namespace

// The work runs before the process dies of the signal it received; work that never returns does not
// keep the process alive past its limit, and the signal's earlier handler still runs.
TEST(TerminationSignals, TheWorkRunsFirstWithinItsLimitAndTheProcessStillDiesOfTheSignal) {
  TempDir dir;
  const std::string done = dir / "done", earlier = dir / "earlier";
  struct Case {
    const char* what;
    bool hangs;
  };
  for (const Case& c : {Case{"work that returns", false}, Case{"work that never returns", true}}) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      ::unlink(done.c_str());
      ::unlink(earlier.c_str());
      int status = StatusOfChild(sig, [&] {
        // An earlier handler of the signal, as EndChildrenWithProcess installs: it leaves a mark and dies
        // of the signal.
        static std::string mark;
        mark = earlier;
        ::signal(sig, [](int s) {
          testing_support::WriteFile(mark, "ran");
          ::signal(s, SIG_DFL);
          ::raise(s);
        });
        platform::RunBeforeTerminationSignals(
            [&, hangs = c.hangs] {
              if (hangs) {
                for (;;) ::pause();
              }
              testing_support::WriteFile(done, "staged");
            },
            1);
      });
      ASSERT_TRUE(WIFSIGNALED(status)) << c.what << ", signal " << sig << ": status " << status;
      EXPECT_EQ(WTERMSIG(status), sig) << c.what;
      EXPECT_EQ(ReadFile(done), c.hangs ? "" : "staged") << c.what << ", signal " << sig;
      EXPECT_EQ(ReadFile(earlier), "ran") << c.what << ", signal " << sig;
    }
  }
}
