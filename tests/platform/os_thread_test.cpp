#include "platform/os_thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace {

int NiceOf(pid_t thread) {
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  EXPECT_FALSE(nice == -1 && errno != 0);
  return nice;
}

TEST(OsThread, LoweredPriorityIsTheCallingThreadsOnly) {
  // The nice value of one thread, not of the process: the thread that starts another one (here the
  // test's, in the installer the engine's worker) keeps its own.
  pid_t self = gettid();
  int before = NiceOf(self);
  pid_t other = 0;
  int lowered = 0, again = 0;
  bool refused = true, refusedAgain = true;
  std::thread([&] {
    other = gettid();
    refused = !platform::LowerCallingThreadPriority(3);
    lowered = NiceOf(other);
    refusedAgain = !platform::LowerCallingThreadPriority(40);
    again = NiceOf(other);
  }).join();
  ASSERT_NE(other, self);
  EXPECT_EQ(NiceOf(self), before);
  if (before + 3 > 19) GTEST_SKIP() << "this process already runs at the lowest priority";
  EXPECT_FALSE(refused);
  EXPECT_EQ(lowered, before + 3);
  EXPECT_FALSE(refusedAgain);
  EXPECT_EQ(again, 19) << "a drop past the lowest priority stops there";
  EXPECT_FALSE(platform::LowerCallingThreadPriority(0));
  EXPECT_EQ(NiceOf(self), before);
}

}  // namespace
