#include "core/child_process.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "platform/file_system.h"
#include "platform/piped_child.h"
#include "tests/core/scripted_package.h"

using namespace testing_support;

namespace {

std::string ReadAllOutput(ChildProcess& child) {
  std::string all;
  FollowChildOutput(child, OutputLoopRules{}, [&](std::string_view chunk) {
    all.append(chunk);
    return 0;
  });
  return all;
}

}  // namespace

TEST(ChildProcess, ArgumentsAreSplitWithTheWindowsRulesAndNoShell) {
  TempDir dir;
  std::string program = PlaceScriptedChild(dir / "child prog", "");
  ChildProcess child;
  // Quotes group, "\"" is a literal quote, and shell syntax is passed on as plain text.
  child.Start("\"" + program + "\" a\\\"b \"c d\" $HOME;echo `x` | >out");
  child.Wait();
  EXPECT_EQ(RecordedArguments(program), program + "\na\"b\nc d\n$HOME;echo\n`x`\n|\n>out\n");
  EXPECT_FALSE(platform::PathExists(dir / "out"));
}

TEST(ChildProcess, OutputWrittenJustBeforeTheEndIsStillRead) {
  TempDir dir;
  std::string program = PlaceScriptedChild(dir / "c", "out first\\n\nsleep 50\nout last words\\n\nexit 3\n");
  ChildProcess child;
  child.Start(program);
  EXPECT_EQ(ReadAllOutput(child), "first\nlast words\n");
  EXPECT_EQ(child.Wait(), 3);
}

TEST(ChildProcess, MegabytesOnTheErrorStreamDoNotStallTheChild) {
  TempDir dir;
  std::string program = PlaceScriptedChild(dir / "c", "err 8000000\nout done\\n\n");
  ChildProcess child;
  child.Start(program);
  EXPECT_EQ(ReadAllOutput(child), "done\n");
  // The error stream is drained on a thread of its own, which may still be reading its last bytes.
  for (int i = 0; i < 1000 && child.discardedErrorBytes() < 8000000u; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(child.discardedErrorBytes(), 8000000u);
}

TEST(ChildProcess, AProgramLeftWritingIntoTheOutputDoesNotHoldTheRunnerAfterTheChildEnds) {
  // A setup program that starts the product, which inherits the output and writes without end.
  TempDir dir;
  std::string program = dir / "starts-a-writer";
  WriteFile(program, "#!/bin/sh\necho State=Success\nyes Progress=0.5 &\nexit 0\n");
  ::chmod(program.c_str(), 0755);
  ChildProcess child;
  child.Start(program);
  bool result = FollowChildOutput(child, OutputLoopRules{}, [](std::string_view chunk) {
    return chunk.find("State=Success") != std::string_view::npos ? 1 : 0;
  });
  EXPECT_TRUE(result);
  EXPECT_EQ(child.Wait(), 0);
}  // closing the output ends the writer

TEST(ChildProcess, ThePauseBetweenTurnsEndsWithTheChildsOutput) {
  // A pause of an hour after each turn that read something: the runner still ends with the child, with
  // what it wrote after the first turn. While the child runs with its output open the pause lasts.
  TempDir dir;
  std::string program = PlaceScriptedChild(dir / "c", "out first\\n\nsleep 300\nout last\\n\n");
  ChildProcess child;
  child.Start(program);
  EXPECT_FALSE(child.PauseUnlessOutputEnds(20)) << "the child is running and holds its output";
  OutputLoopRules rules;
  rules.pauseMs = 3600000;
  std::string all;
  auto follow = std::async(std::launch::async, [&] {
    return FollowChildOutput(child, rules, [&](std::string_view chunk) {
      all.append(chunk);
      return 0;
    });
  });
  ASSERT_EQ(follow.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the pause outlasted the child";
  EXPECT_EQ(all, "first\nlast\n");
  EXPECT_TRUE(child.PauseUnlessOutputEnds(3600000));
}

TEST(ChildProcess, AChildReadingItsInputSeesTheEndInsteadOfWaiting) {
  TempDir dir;
  std::string program = PlaceScriptedChild(dir / "c", "stdin\nout after input\\n\n");
  ChildProcess child;
  child.Start(program);
  EXPECT_EQ(ReadAllOutput(child), "after input\n");
}

TEST(ChildProcess, RefusesWhatCannotBeStarted) {
  TempDir dir;
  std::string notExecutable = PlaceScriptedChild(dir / "plain", "", 0644);
  const std::string cases[] = {
      "",                                                                                // no program
      "   ",                                                                             // blanks only
      dir / "missing.exe",                                                               // no such file
      notExecutable,                                                                     // not executable
      "\"" + notExecutable + "\" " + std::string(1024 - notExecutable.size() - 3, 'x'),  // 1024 characters
  };
  for (const std::string& line : cases) {
    ChildProcess child;
    EXPECT_THROW(child.Start(line), Utils::Exception) << line.substr(0, 80);
  }
}

TEST(ChildProcess, AcceptsACommandLineOfExactly1023Characters) {
  TempDir dir;
  std::string program = PlaceScriptedChild(dir / "c", "");
  std::string line = "\"" + program + "\" ";
  line += std::string(1023 - line.size(), 'y');
  ASSERT_EQ(line.size(), 1023u);
  ChildProcess child;
  EXPECT_NO_THROW(child.Start(line));
  child.Wait();
  // The program got the whole line: its one argument, every character of it.
  EXPECT_EQ(RecordedArguments(program), program + "\n" + std::string(1023 - program.size() - 3, 'y') + "\n");
}

TEST(ChildProcess, FoldersWithQuotesOrControlCharactersAreUnsafe) {
  EXPECT_TRUE(IsSafeFolderForCommandLine("/home/u/My Apps/RodoviZidovuz"));
  EXPECT_TRUE(IsSafeFolderForCommandLine("/home/u/软件"));
  for (std::string bad : std::vector<std::string>{"/a\"b", "/a\nb", "/a\tb", "/a\rb", "/a\x7f", "/a\\"}) {
    EXPECT_FALSE(IsSafeFolderForCommandLine(bad)) << bad;
  }
}

TEST(ChildProcess, AChildStartsWithDefaultSignalHandlingWhateverTheRunnerIgnoresOrBlocks) {
  // This thread ignores SIGINT and SIGQUIT and blocks SIGTERM and SIGUSR1; a child would keep all of
  // that through exec, and a setup program that cannot be interrupted or ended would outlive a cancel.
  struct sigaction ignore {
  }, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &oldInt), 0);
  ASSERT_EQ(::sigaction(SIGQUIT, &ignore, &oldQuit), 0);
  sigset_t blocked, oldMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &oldMask), 0);
  ChildProcess child;
  child.Start("/bin/cat /proc/self/status");
  const std::string status = ReadAllOutput(child);
  child.Wait();
  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);

  auto mask = [&](const std::string& field) -> unsigned long long {
    size_t at = status.find("\n" + field + ":");
    return at == std::string::npos ? ~0ull : std::stoull(status.substr(at + field.size() + 2), nullptr, 16);
  };
  auto bit = [](int signal) { return 1ull << (signal - 1); };
  EXPECT_EQ(mask("SigIgn") & (bit(SIGINT) | bit(SIGQUIT)), 0u) << status;
  EXPECT_EQ(mask("SigBlk"), 0u) << status;
}

TEST(ChildProcessDeathTest, EndingTheRunnerPassesCtrlCOnAsCtrlCAndAnyOtherEndAsSigterm) {
  // Forked without a new start of the program, so that the child runs with this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::pair<int, int> cases[] = {{SIGINT, SIGINT}, {SIGTERM, SIGTERM}, {SIGHUP, SIGTERM}};
  for (const auto& [received, forwarded] : cases) {
    TempDir dir;
    const std::string caught = dir / "caught";
    std::string program =
        PlaceScriptedChild(dir / "c", "catch " + caught + "\ntouch " + dir.path() + "/ready\nwaitfile /nowhere\n");
    // The runner's process receives the signal while its child runs, and dies of it.
    EXPECT_EXIT(
        {
          platform::EndChildrenWithProcess();
          ChildProcess child;
          child.Start(program);
          for (int i = 0; i < 6000 && !platform::PathExists(dir / "ready"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          ::raise(received);
          std::this_thread::sleep_for(std::chrono::seconds(60));
        },
        ::testing::KilledBySignal(received), "")
        << strsignal(received);
    for (int i = 0; i < 6000 && ReadFile(caught).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ReadFile(caught), std::to_string(forwarded) + "\n") << strsignal(received);
  }
}
