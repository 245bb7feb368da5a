// The platform services the installer's job and entry rely on: administrator facts, the process list,
// the single-instance lock, the crash reporter and file copies.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "core/child_process.h"
#include "platform/accounts.h"
#include "platform/crash_handler.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/process_list.h"
#include "platform/single_instance.h"
#include "tests/core/scripted_package.h"

using namespace testing_support;

TEST(Accounts, AdministratorGroupsAreSudoWheelAndAdmin) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"users", "sudo"}, true}, {{"wheel"}, true}, {{"admin"}, true},
      {{"users", "adm"}, false}, {{"Sudo"}, false}, {{}, false}};
  for (const auto& [groups, admin] : cases) {
    EXPECT_EQ(platform::IsAdministratorGroup(groups), admin) << (groups.empty() ? "(none)" : groups[0]);
  }
  EXPECT_TRUE(platform::AccountIsAdministrator("root"));
  EXPECT_FALSE(platform::AccountIsAdministrator("no-such-user-vozizur"));
  EXPECT_FALSE(platform::AccountIsAdministrator(""));
  EXPECT_EQ(platform::ProcessHasAdministratorToken(), ::geteuid() == 0);
}

TEST(ProcessList, FindsARunningProgramByItsExactFileName) {
  TempDir dir;
  std::string program = PlaceScriptedChild(dir / "Vozizur-Probe.bin", "waitfile " + dir.path() + "/quit\n");
  ChildProcess child;
  child.Start(program);
  unsigned pid = 0;
  for (int i = 0; i < 500 && pid == 0; ++i) {
    pid = platform::FindProcessByName("Vozizur-Probe.bin");
    if (pid == 0) usleep(10000);
  }
  EXPECT_NE(pid, 0u);
  EXPECT_EQ(platform::FindProcessByName("vozizur-probe.bin"), 0u);  // case matters
  EXPECT_EQ(platform::FindProcessByName("Vozizur-Probe"), 0u);
  WriteFile(dir / "quit", "");
  child.Wait();
  EXPECT_EQ(platform::FindProcessByName("Vozizur-Probe.bin"), 0u);
}

TEST(InstanceLock, OnlyOneHolderAtATime) {
  TempDir dir;
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
  platform::InstanceLock first, second;
  EXPECT_TRUE(first.TryAcquire("Test_Lock"));
  EXPECT_TRUE(first.TryAcquire("Test_Lock"));  // held already
  EXPECT_FALSE(second.TryAcquire("Test_Lock"));
  first.Release();
  platform::InstanceLock third;
  EXPECT_TRUE(third.TryAcquire("Test_Lock"));
  EXPECT_EQ(platform::InstanceLockPath("Test_Lock"), dir.path() + "/Test_Lock.lock");
}

TEST(InstanceLock, AMissingRuntimeFolderFallsBackToAPrivateTemporaryFolder) {
  // An environment kept from another session names a runtime folder that does not exist here.
  TempDir dir;
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir / "gone");
  ScopedEnv tmp("TMPDIR", dir.path());
  EXPECT_EQ(platform::TempPath(), dir.path() + "/");
  platform::InstanceLock first, second;
  EXPECT_TRUE(first.TryAcquire("Test_Lock"));
  EXPECT_FALSE(second.TryAcquire("Test_Lock"));
  EXPECT_EQ(platform::InstanceLockPath("Test_Lock"),
            dir.path() + "/vozizur-" + std::to_string(::getuid()) + "/Test_Lock.lock");
}

TEST(CrashHandlerDeathTest, AFaultIsReportedOnceAndStillKillsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto crash = [] {
    platform::InstallCrashHandler([] { std::fputs("crash reported\n", stderr); });
    raise(SIGSEGV);
  };
  EXPECT_EXIT(crash(), ::testing::KilledBySignal(SIGSEGV), "crash reported");
  auto terminate = [] {
    platform::InstallCrashHandler([] { std::fputs("terminate reported\n", stderr); });
    std::thread([] { throw std::runtime_error("unhandled"); }).join();
  };
  EXPECT_EXIT(terminate(), ::testing::KilledBySignal(SIGABRT), "terminate reported");
}

TEST(FileOps, CopiesWithTheGivenModeAndMakesFilesExecutable) {
  TempDir dir;
  std::string source = WriteFile(dir / "a", "content");
  ASSERT_TRUE(platform::CopyFileOver(source, dir / "b", 0700));
  EXPECT_EQ(ReadFile(dir / "b"), "content");
  struct stat st{};
  ::stat((dir / "b").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(platform::CopyFileOver(WriteFile(dir / "c", "new"), dir / "b", 0644));  // replaces
  EXPECT_EQ(ReadFile(dir / "b"), "new");
  EXPECT_FALSE(platform::CopyFileOver(dir / "missing", dir / "d"));
  ::chmod(source.c_str(), 0640);
  ASSERT_TRUE(platform::MakeExecutable(source));
  ::stat(source.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  EXPECT_FALSE(platform::MakeExecutable(dir.path()));
  EXPECT_TRUE(platform::RemoveFile(source));
  EXPECT_FALSE(platform::RemoveFile(source));
}
