#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/clock.h"
#include "tests/support/log_capture.h"
#include "utils/thread.h"

namespace {

using testing_support::LogCapture;

std::string KernelName(uint32_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

TEST(Thread, BodyDoesNotRunBeforeResume) {
  std::atomic<int> runs{0};
  std::atomic<uint32_t> bodyTid{0};
  int argument = 7;
  Utils::Thread thread(&argument, "ABDEF", [&](void* arg) {
    EXPECT_EQ(*static_cast<int*>(arg), 7);
    bodyTid = platform::CurrentThreadId();
    ++runs;
  });
  ASSERT_TRUE(thread.handle());
  EXPECT_NE(thread.threadId(), Utils::Thread::kNoThreadId);
  EXPECT_EQ(KernelName(thread.threadId()), "ABDEF");  // the thread exists, named, while suspended
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(runs, 0);
  uint32_t id = thread.threadId();
  ASSERT_TRUE(thread.Resume());
  thread.Join();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(bodyTid, id);
  EXPECT_FALSE(thread.handle());
  EXPECT_EQ(thread.threadId(), Utils::Thread::kNoThreadId);
  thread.Join();  // a second join does nothing
  EXPECT_FALSE(thread.Resume());
}

TEST(Thread, LogsBeginAndEndOnItsOwnThread) {
  LogCapture capture;
  uint32_t id;
  {
    Utils::Thread thread(nullptr, "logger", [](void*) {});
    id = thread.threadId();
    thread.Resume();
  }  // the destructor waits
  char tid[32];
  std::snprintf(tid, sizeof(tid), "<T%05u>", id);
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(tid), std::string::npos);
  EXPECT_NE(lines[0].find("(Utils::Thread::CallBack)"), std::string::npos);
  EXPECT_TRUE(lines[0].ends_with(": THREAD BEGIN")) << lines[0];
  EXPECT_NE(lines[1].find(tid), std::string::npos);
  EXPECT_TRUE(lines[1].ends_with(": THREAD END")) << lines[1];
}

TEST(Thread, NamesAreCutToWholeCharactersOrMadeFromTheId) {
  EXPECT_EQ(Utils::Thread::DebuggerName("", 4711), "t4711");
  EXPECT_EQ(Utils::Thread::DebuggerName("UnInstaller", 1), "UnInstaller");
  EXPECT_EQ(Utils::Thread::DebuggerName("a-very-long-thread-name", 1), "a-very-long-thr");
  EXPECT_EQ(Utils::Thread::DebuggerName("下载线程名字很长", 1), "下载线程名");  // 15 bytes, no cut character
  Utils::Thread thread(nullptr, "", [](void*) {});
  EXPECT_EQ(KernelName(thread.threadId()), "t" + std::to_string(thread.threadId()));
  thread.Resume();
}

TEST(Thread, DestroyingANeverResumedThreadEndsWithoutRunningTheBody) {
  LogCapture capture;
  std::atomic<int> runs{0};
  {
    Utils::Thread thread(nullptr, "idle", [&](void*) { ++runs; });
  }
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(capture.Lines().empty());
}

TEST(Thread, JoinFromItsOwnBodyDoesNotWaitOnItself) {
  std::atomic<bool> done{false};
  Utils::Thread* holder = nullptr;
  holder = new Utils::Thread(nullptr, "self", [&](void*) {
    holder->Join();
    done = true;
  });
  holder->Resume();
  for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(done);
  delete holder;
}

}  // namespace
