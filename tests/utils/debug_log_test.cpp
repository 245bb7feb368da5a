#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include "platform/clock.h"
#include "platform/debug_sink.h"
#include "tests/support/log_capture.h"
#include "utils/debug_log.h"

namespace {

using testing_support::LogCapture;

struct Widget {
  int line = 0;
  void Start(int type) {
    line = __LINE__ + 1;  // the line of the log call below
    DEBUG_LOG("DL_TYPE=%d\r\n", type);
  }
};

TEST(DebugLog, FormatsThePrefixFromItsArguments) {
  LogCapture capture;
  Utils::DebugLog("<P%05d><T%05d><%04d-%02d-%02d %02d:%02d:%02d.%03d>(%s)<%04d>: x=%d\r\n", 123, 1234567, 2024, 3, 2, 9,
                  5, 3, 7, "CDownloadInstaller::Start", 42, 5);
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_EQ(capture.Lines()[0],
            "<P00123><T1234567><2024-03-02 09:05:03.007>(CDownloadInstaller::Start)<0042>: x=5\r\n");
}

TEST(DebugLog, SiteMacroStampsProcessThreadTimeFunctionAndLine) {
  LogCapture capture;
  Widget widget;
  widget.Start(3);
  ASSERT_EQ(capture.Lines().size(), 1u);
  const std::string line = capture.Lines()[0];
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m,
                               std::regex(R"(<P(\d{5,})><T(\d{5,})><\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}>)"
                                          R"(\(([^)]*)\)<(\d{4,})>: DL_TYPE=3\r\n)")))
      << line;
  EXPECT_EQ(std::stoul(m[1]), platform::CurrentProcessId());
  EXPECT_EQ(std::stoul(m[2]), platform::CurrentThreadId());
  EXPECT_EQ(m[3], "{anonymous}::Widget::Start");
  EXPECT_EQ(std::stoi(m[4]), widget.line);
}

TEST(DebugLog, QualifiedNamesFromCompilerText) {
  struct Case {
    const char* pretty;
    const char* name;
  } cases[] = {
      {"void CDownloadInstaller::Start()", "CDownloadInstaller::Start"},
      {"static void* Utils::Thread::CallBack(void*)", "Utils::Thread::CallBack"},
      {"bool Utils::HardDiskManager::CheckFreeSpace(const std::string&)", "Utils::HardDiskManager::CheckFreeSpace"},
      {"int main()", "main"},
      {"CInstaller::CInstaller(int)", "CInstaller::CInstaller"},
      {"std::map<int, int> A<B, C>::Parse(int)", "A<B, C>::Parse"},
      {"void {anonymous}::F()", "{anonymous}::F"},
      {"bool X::operator()(int) const", "X::operator()"},
      {"CInstaller::Start()::<lambda(void*)>", "CInstaller::Start"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utils::QualifiedFunctionName(c.pretty), c.name) << c.pretty;
}

TEST(DebugLog, LinesOfManyThreadsStayWhole) {
  LogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) DEBUG_LOG("thread %d line %d %s\r\n", t, i, std::string(300, 'x').c_str());
    });
  }
  for (auto& th : threads) th.join();
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 1600u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.rfind("<P", 0), 0u);
    EXPECT_EQ(line.find("<P", 1), std::string::npos);
    EXPECT_TRUE(line.ends_with(std::string(300, 'x') + "\r\n"));
  }
}

TEST(DebugSink, ReplacingASinkWaitsForWritersStillInsideIt) {
  // The owner of a replaced sink (a test's capture) may go away as soon as the replacement returns,
  // while a worker that logs is still running: the old sink must be left by then.
  std::promise<void> entered, release;
  std::atomic<bool> replaced{false}, calledAfterReplacement{false};
  platform::DebugSink previous = platform::SetDebugSink([&](std::string_view) {
    entered.set_value();
    release.get_future().wait();
    if (replaced) calledAfterReplacement = true;
  });
  std::thread writer([] { platform::WriteDebugLine("inside\n"); });
  entered.get_future().wait();
  std::thread replacer([&] {
    platform::SetDebugSink(previous);
    replaced = true;
  });
  // Time in which a replacement that does not wait would have returned; not needed for the pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  release.set_value();
  writer.join();
  replacer.join();
  EXPECT_FALSE(calledAfterReplacement);
}

TEST(DebugLog, DefaultSinkWritesOneLinePerCallToTheNamedFile) {
  // The default sink is chosen once per process; run it in a child with VOZIZUR_DEBUG_LOG set.
  char path[] = "/tmp/vozizur-log-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  pid_t child = fork();
  if (child == 0) {
    setenv("VOZIZUR_DEBUG_LOG", path, 1);
    DEBUG_LOG("first\r\n");
    DEBUG_LOG("ExePath: %s", "/opt/v");
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  FILE* f = fopen(path, "r");
  char buffer[512] = {};
  size_t n = fread(buffer, 1, sizeof(buffer) - 1, f);
  fclose(f);
  unlink(path);
  std::string text(buffer, n);
  EXPECT_NE(text.find(": first\n<P"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(": ExePath: /opt/v\n")) << text;
}

}  // namespace
