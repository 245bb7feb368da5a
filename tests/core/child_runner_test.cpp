// What the setup runner and the uninstall runner share, tried on both: a program that falls silent is
// ended with what it started, and a program that has reported its result does not hold a closing
// runner and is reaped once it ends.
#include "core/child_runner.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/setup_runner.h"
#include "core/uninstall_runner.h"
#include "tests/core/event_recorder.h"
#include "tests/core/scripted_package.h"
#include "tests/support/process_state.h"

using namespace testing_support;

namespace {

enum class Kind { kSetup, kUninstall };

const char* Name(Kind kind) { return kind == Kind::kSetup ? "setup runner" : "uninstall runner"; }

// One of the two runners on a scripted program.
class AnyRunner {
 public:
  AnyRunner(Kind kind, EventRecorder& events, const std::string& program, const std::string& folder) {
    if (kind == Kind::kSetup) {
      setup_ = std::make_unique<CInstaller>(events.Callback(), "\"" + program + "\"", "", false, false, false);
      setup_->SetFolder(folder);
    } else {
      uninstall_ = std::make_unique<UnInstaller>(events.Callback(), program, folder);
    }
  }
  void SetSilenceLimit(int ms) { setup_ ? setup_->SetSilenceLimit(ms) : uninstall_->SetSilenceLimit(ms); }
  void SetAfterResultWait(int ms) { setup_ ? setup_->SetAfterResultWait(ms) : uninstall_->SetAfterResultWait(ms); }
  void Run() { setup_ ? setup_->Run() : uninstall_->Run(); }
  // Destroys the runner, as its owner does when the installer closes.
  void Close() {
    setup_.reset();
    uninstall_.reset();
  }

 private:
  std::unique_ptr<CInstaller> setup_;
  std::unique_ptr<UnInstaller> uninstall_;
};

// Waits (a generous safety limit, never a measure) until `done` holds.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace

TEST(ChildRunner, AProgramSilentPastTheLimitIsEndedWithWhatItStartedAndTheRunFails) {
  struct Case {
    const char* what;
    std::string script;  // {dir} is the test folder
  } cases[] = {
      {"writes once, starts a helper, then sleeps",
       "out Progress=0.1\\n\ngrandchild {dir}/helper.pid\nwaitfile {dir}/helper.pid\npid {dir}/program.pid\n"
       "sleep 20000\n"},
      {"closes its output, starts a helper, then sleeps",
       "closeout\ngrandchild {dir}/helper.pid\nwaitfile {dir}/helper.pid\npid {dir}/program.pid\nsleep 20000\n"},
  };
  for (Kind kind : {Kind::kSetup, Kind::kUninstall}) {
    for (const Case& c : cases) {
      TempDir dir;
      std::string script = c.script;
      for (size_t at; (at = script.find("{dir}")) != std::string::npos;) script.replace(at, 5, dir.path());
      std::string program = PlaceScriptedChild(dir / "program.exe", script);
      EventRecorder events;
      {
        AnyRunner runner(kind, events, program, dir / "f");
        runner.SetSilenceLimit(300);
        runner.Run();
      }
      std::string what = std::string(Name(kind)) + ", program " + c.what;
      auto got = events.Events();
      ASSERT_FALSE(got.empty()) << what;
      EXPECT_EQ(got.back().code, kind == Kind::kSetup ? IST_CODE_FAIL : UNIST_CODE_ERROR) << what << events.Dump();
      EXPECT_EQ(got.back().value, 4.0) << what;
      EXPECT_EQ(got.back().text, kind == Kind::kSetup ? "安装包长时间无响应" : "卸载程序长时间无响应") << what;
      int programPid = ReadPidFile(dir / "program.pid"), helperPid = ReadPidFile(dir / "helper.pid");
      ASSERT_GT(programPid, 0) << what;
      ASSERT_GT(helperPid, 0) << what;
      EXPECT_EQ(ProcessState(programPid), 0) << what << ": the program is ended and reaped";
      EXPECT_TRUE(Eventually([&] { return ProcessHasEnded(helperPid); })) << what << ": what it started is ended too";
      ::kill(helperPid, SIGKILL);
    }
  }
}

TEST(ChildRunner, OutputOnEitherStreamKeepsAProgramAlive) {
  // Three seconds of work, a sign of life every 100 ms, against a limit of two seconds.
  for (const char* sign : {"out Message=working\\n\n", "err 1\n"}) {
    std::string script;
    for (int i = 0; i < 30; ++i) script += std::string(sign) + "sleep 100\n";
    script += "out State=Success\\n\n";
    TempDir dir;
    EventRecorder events;
    {
      AnyRunner runner(Kind::kSetup, events, PlaceScriptedChild(dir / "program.exe", script), dir / "f");
      runner.SetSilenceLimit(2000);
      runner.Run();
    }
    EXPECT_EQ(events.WithCode(IST_CODE_FAIL).size(), 0u) << sign << events.Dump();
    EXPECT_EQ(events.WithCode(INSTALL_SUCCESS).size(), 1u) << sign;
  }
}

TEST(ChildRunner, ClosingLeavesAProgramThatHasReportedRunningAndItIsReapedWhenItEnds) {
  for (Kind kind : {Kind::kSetup, Kind::kUninstall}) {
    TempDir dir;
    std::string release = dir / "release";
    std::string program = PlaceScriptedChild(
        dir / "program.exe", "pid " + dir.path() + "/program.pid\nout State=Success\\n\nwaitfile " + release + "\n");
    EventRecorder events;
    auto runner = std::make_unique<AnyRunner>(kind, events, program, dir / "f");
    runner->SetAfterResultWait(-1);  // however long the runner would wait for it otherwise
    runner->Run();
    ASSERT_TRUE(events.WaitFor({INSTALL_SUCCESS, UNIST_CODE_SUCCESS})) << Name(kind);
    auto closed = std::async(std::launch::async, [&runner] { runner->Close(); });
    bool closedAtOnce = closed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    int pid = ReadPidFile(dir / "program.pid");
    EXPECT_TRUE(closedAtOnce) << Name(kind) << ": closing waited for the program";
    EXPECT_FALSE(ProcessHasEnded(pid)) << Name(kind) << ": the program was left running";
    testing_support::WriteFile(release, "");
    closed.wait();
    EXPECT_TRUE(Eventually([&] { return ProcessState(pid) == 0; }))
        << Name(kind) << ": the program's end is reaped, state " << ProcessState(pid);
  }
}
