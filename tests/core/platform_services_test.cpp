// The platform services the installer's job and entry rely on: administrator facts, the process list,
// the single-instance lock, the crash reporter and file copies.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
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

namespace {

// A lock name of this test alone: ctest runs the tests of this file side by side, each in its own
// process, and a shared name would let one test's holder make another's acquire fail.
std::string OwnLockName() {
  // Joining the test name and the process id keeps apart both different tests and two runs of the
  // same test.
  return std::string("Test_Lock_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
         std::to_string(::getpid());
}

}  // namespace

TEST(Accounts, AdministratorGroupsAreSudoWheelAndAdmin) {
  // Matching is exact and case-sensitive, so "Sudo" and "adm" do not count. One matching group
  // among several is enough, and an empty list gives false.
  const std::pair<std::vector<std::string>, bool> cases[] = {{{"users", "sudo"}, true}, {{"wheel"}, true},
                                                             {{"admin"}, true},         {{"users", "adm"}, false},
                                                             {{"Sudo"}, false},         {{}, false}};
  for (const auto& [groups, admin] : cases) {
    // The first group names the failing case; an empty list prints "(none)" so that nothing is
    // indexed.
    EXPECT_EQ(platform::IsAdministratorGroup(groups), admin) << (groups.empty() ? "(none)" : groups[0]);
  }
  EXPECT_TRUE(platform::AccountIsAdministrator("root"));
  // An unknown account and an empty name both come out as non-administrators rather than as
  // errors.
  EXPECT_FALSE(platform::AccountIsAdministrator("no-such-user-vozizur"));
  EXPECT_FALSE(platform::AccountIsAdministrator(""));
  // The check follows the effective user id, so this expectation holds whether or not the tests
  // run as root.
  EXPECT_EQ(platform::ProcessHasAdministratorToken(), ::geteuid() == 0);
}

TEST(ProcessList, FindsARunningProgramByItsExactFileName) {
  TempDir dir;
  std::string program = PlaceScriptedChild(dir / "Vozizur-Probe.bin", "waitfile " + dir.path() + "/quit\n");
  ChildProcess child;
  child.Start(program);
  unsigned pid = 0;
  // The child may not be listed right after Start, so the lookup polls up to 500 times at 10 ms
  // each, about five seconds in all.
  for (int i = 0; i < 500 && pid == 0; ++i) {
    pid = platform::FindProcessByName("Vozizur-Probe.bin");
    if (pid == 0) usleep(10000);
  }
  EXPECT_NE(pid, 0u);
  // Only the exact file name matches: a name with different case, or the name without its
  // extension, finds nothing.
  EXPECT_EQ(platform::FindProcessByName("vozizur-probe.bin"), 0u);  // case matters
  EXPECT_EQ(platform::FindProcessByName("Vozizur-Probe"), 0u);
  // The quit file ends the child's waitfile step, so after Wait the program is gone and the lookup
  // returns 0.
  WriteFile(dir / "quit", "");
  child.Wait();
  EXPECT_EQ(platform::FindProcessByName("Vozizur-Probe.bin"), 0u);
}

TEST(InstanceLock, OnlyOneHolderAtATime) {
  const std::string name = OwnLockName();
  platform::InstanceLock first, second;
  EXPECT_TRUE(first.TryAcquire(name));
  // Calling TryAcquire again on a lock that already holds the name succeeds instead of failing
  // against itself.
  EXPECT_TRUE(first.TryAcquire(name));  // held already
  EXPECT_FALSE(second.TryAcquire(name));
  // A refusal because of a holder of the same user leaves problem() empty; only another user's
  // holder gives a text, as the root-only test below shows.
  EXPECT_EQ(second.problem(), "");  // this user's own holder: nothing to say
  first.Release();
  platform::InstanceLock third;
  // After Release the name is free for a new holder.
  EXPECT_TRUE(third.TryAcquire(name));
}

TEST(InstanceLock, TheEnvironmentPlaysNoPart) {
  // Two runs with different runtime and temporary folders, or none, still meet on one lock.
  const std::string name = OwnLockName();
  TempDir dir;
  platform::InstanceLock first, second, third;
  {
    // ScopedEnv restores the variable when the block ends, yet the first lock stays held.
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    ASSERT_TRUE(first.TryAcquire(name));
  }
  {
    // A runtime folder that does not exist, together with a different TMPDIR, must still meet the
    // first holder.
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir / "gone");
    ScopedEnv tmp("TMPDIR", dir.path());
    EXPECT_FALSE(second.TryAcquire(name));
  }
  // An empty runtime folder variable changes nothing either.
  ScopedEnv none("XDG_RUNTIME_DIR", "");
  EXPECT_FALSE(third.TryAcquire(name));
}

TEST(InstanceLock, ANameTakenByAnotherUserIsSaidNotTakenForASecondInstance) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string name = OwnLockName();
  int ready[2];
  // The pipe tells the parent when the child has bound the name, so TryAcquire runs only after the
  // name is taken.
  ASSERT_EQ(::pipe(ready), 0);
  pid_t squatter = ::fork();
  if (squatter == 0) {
    // Another user binds the name this user's lock would have.
    if (::setuid(65534) != 0) ::_exit(1);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The socket name is the lock name plus ".0", placed in the abstract namespace: sun_path
    // begins with a zero byte, and the address length counts the header, that byte and the name,
    // with no terminator.
    std::string id = name + ".0";
    std::memcpy(address.sun_path + 1, id.data(), id.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), offsetof(sockaddr_un, sun_path) + 1 + id.size()) != 0 ||
        ::listen(fd, 1) != 0) {
      ::_exit(1);
    }
    // One byte on the pipe means the socket is listening; pause keeps the socket bound until the
    // parent kills the child.
    ssize_t n = ::write(ready[1], "x", 1);
    (void)n;
    ::pause();
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  platform::InstanceLock lock;
  EXPECT_FALSE(lock.TryAcquire(name));
  // The refusal names the holder by its numeric user id.
  EXPECT_EQ(lock.problem(), "held by user id 65534");
  ::kill(squatter, SIGKILL);
  ::waitpid(squatter, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(CrashHandlerDeathTest, AFaultIsReportedOnceAndStillKillsTheProcess) {
  // The threadsafe style starts the test binary again for each death test instead of forking the
  // current process, which matters because one of the crashes comes from a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto crash = [] {
    platform::InstallCrashHandler([] { std::fputs("crash reported\n", stderr); });
    raise(SIGSEGV);
  };
  // The handler's text must reach standard error, and the process must still die by SIGSEGV rather
  // than exit normally.
  EXPECT_EXIT(crash(), ::testing::KilledBySignal(SIGSEGV), "crash reported");
  auto terminate = [] {
    platform::InstallCrashHandler([] { std::fputs("terminate reported\n", stderr); });
    // An exception that escapes a thread calls std::terminate; the handler reports it, and the
    // process still ends by SIGABRT.
    std::thread([] { throw std::runtime_error("unhandled"); }).join();
  };
  EXPECT_EXIT(terminate(), ::testing::KilledBySignal(SIGABRT), "terminate reported");
}

TEST(FileOps, CopiesWithTheGivenModeAndMakesFilesExecutable) {
  TempDir dir;
  std::string source = WriteFile(dir / "a", "content");
  // The third argument sets the permission bits of the copy.
  ASSERT_TRUE(platform::CopyFileOver(source, dir / "b", 0700));
  EXPECT_EQ(ReadFile(dir / "b"), "content");
  struct stat st {};
  ::stat((dir / "b").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Copying onto an existing file replaces its content.
  ASSERT_TRUE(platform::CopyFileOver(WriteFile(dir / "c", "new"), dir / "b", 0644));  // replaces
  EXPECT_EQ(ReadFile(dir / "b"), "new");
  // A source that does not exist gives false.
  EXPECT_FALSE(platform::CopyFileOver(dir / "missing", dir / "d"));
  ::chmod(source.c_str(), 0640);
  ASSERT_TRUE(platform::MakeExecutable(source));
  ::stat(source.c_str(), &st);
  // 0640 becomes 0750: owner and group gain execute, and others still have no access.
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  // A directory is refused.
  EXPECT_FALSE(platform::MakeExecutable(dir.path()));
  EXPECT_TRUE(platform::RemoveFile(source));
  // Removing a file that is already gone returns false.
  EXPECT_FALSE(platform::RemoveFile(source));
}
