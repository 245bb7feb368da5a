#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/rotating_log.h"
#include "tests/support/log_capture.h"
#include "tests/support/second_user.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

struct ReadCase {
  const char* text;
  const char* section;
  const char* key;
  const char* expected;  // nullptr: absent
};

TEST(IniDocument, ReadsWithTheWindowsRules) {
  const ReadCase cases[] = {
      {"[Install]\nDownloadType=3\n", "Install", "DownloadType", "3"},
      {"[install]\ndownloadtype=3\n", "INSTALL", "DownloadType", "3"},  // names ignore case
      {"[A]\nk=1\nk=2\n", "A", "k", "1"},                               // first key wins
      {"[A]\nk=1\n[A]\nk=2\nj=3\n", "A", "j", nullptr},                 // first section wins
      {"[A]\n  k  =  v v \t\n", "A", "k", "v v"},                       // trimming
      {"[A]\nk=\"  quoted  \"\n", "A", "k", "  quoted  "},              // one pair of quotes
      {"[A]\nk='x'\n", "A", "k", "x"},
      {"[A]\nk=\"x'\n", "A", "k", "\"x'"},  // unmatched quotes stay
      {"[A]\nk=\"\"x\"\"\n", "A", "k", "\"x\""},
      {"[A]\n;k=1\nk=2\n", "A", "k", "2"},  // comment line
      {"[A]\nk=a;b\n", "A", "k", "a;b"},    // ';' elsewhere is data
      {"[A]\r\nk=crlf\r\n", "A", "k", "crlf"},
      {"\xEF\xBB\xBF[A]\nk=bom\n", "A", "k", "bom"},
      {"[A]\nk=no final newline", "A", "k", "no final newline"},
      {"k=outside\n[A]\n", "A", "k", nullptr},
      {"[A]\nk=\n", "A", "k", ""},
      {"[ A ]\nk=1\n", "A", "k", "1"},
      {"[A]\nnoequals\n", "A", "noequals", nullptr},
      {"", "A", "k", nullptr},
  };
  for (const ReadCase& c : cases) {
    auto value = platform::IniDocument(c.text).Get(c.section, c.key);
    if (c.expected == nullptr) {
      EXPECT_FALSE(value.has_value()) << "text: [" << c.text << "]";
    } else {
      ASSERT_TRUE(value.has_value()) << "text: [" << c.text << "]";
      EXPECT_EQ(*value, c.expected) << "text: [" << c.text << "]";
    }
  }
}

TEST(IniFile, ReadStringCutsToTheBufferAndFallsBackToTheDefault) {
  TempDir dir;
  std::string path = WriteFile(dir / "c.ini", "[S]\nlong=" + std::string(300, 'x') + "\nwide=中文字\n");
  EXPECT_EQ(platform::IniReadString(path, "S", "long", "d").size(), 259u);
  EXPECT_EQ(platform::IniReadString(path, "S", "wide", "d", 3), "中文");  // characters, not bytes
  EXPECT_EQ(platform::IniReadString(path, "S", "missing", "dflt"), "dflt");
  EXPECT_EQ(platform::IniReadString(dir / "none.ini", "S", "long", "dflt"), "dflt");
}

TEST(IniFile, ReadIntParsesLikeTheSystem) {
  TempDir dir;
  std::string path = WriteFile(dir / "c.ini", "[S]\na= 42xyz\nb=-7\nc=abc\nd=\ne=99999999999\nf=+5\ng=-99999999999\n");
  EXPECT_EQ(platform::IniReadInt(path, "S", "a", 1), 42);
  EXPECT_EQ(platform::IniReadInt(path, "S", "b", 1), -7);
  EXPECT_EQ(platform::IniReadInt(path, "S", "c", 1), 0);  // no digits: 0, not the default
  EXPECT_EQ(platform::IniReadInt(path, "S", "d", 1), 0);
  EXPECT_EQ(platform::IniReadInt(path, "S", "e", 1), 2147483647);
  EXPECT_EQ(platform::IniReadInt(path, "S", "f", 1), 5);
  EXPECT_EQ(platform::IniReadInt(path, "S", "g", 1), -2147483647 - 1);
  EXPECT_EQ(platform::IniReadInt(path, "S", "absent", 17), 17);
}

TEST(IniFile, WritingKeepsOtherLinesAndPlacesNewKeysAfterTheLastKey) {
  TempDir dir;
  std::string path = WriteFile(dir / "c.ini", "; head\r\n[A]\r\nx=1\r\n\r\n; note\r\n[B]\r\ny=2");
  ASSERT_TRUE(platform::IniWriteString(path, "a", "z", "3"));
  ASSERT_TRUE(platform::IniWriteString(path, "A", "X", "9"));
  ASSERT_TRUE(platform::IniWriteString(path, "C", "w", "4"));
  EXPECT_EQ(ReadFile(path), "; head\n[A]\nX=9\nz=3\n\n; note\n[B]\ny=2\n[C]\nw=4\n");
}

TEST(IniFile, WritingKeepsAByteOrderMarkAndRereadsTheSame) {
  TempDir dir;
  // A second mark after the first is data of the first line, not a mark to strip on the next read.
  std::string path = WriteFile(dir / "c.ini", "\xEF\xBB\xBF\xEF\xBB\xBF[Install]\nk=v\r\r\n");
  ASSERT_TRUE(platform::IniWriteString(path, "Install", "j", "w"));
  EXPECT_EQ(ReadFile(path), "\xEF\xBB\xBF\xEF\xBB\xBF[Install]\nk=v\n[Install]\nj=w\n");
}

TEST(IniFile, AUtf16FileIsReadAndWrittenBackAsUtf16) {
  TempDir dir;
  // "[Install]\nk=值\n" in UTF-16LE behind its mark.
  std::string utf16("\xFF\xFE[\0I\0n\0s\0t\0a\0l\0l\0]\0\n\0k\0=\0\x3C\x50\n\0", 30);
  std::string path = WriteFile(dir / "u.ini", utf16);
  EXPECT_EQ(platform::IniReadString(path, "install", "K", "none"), "值");
  ASSERT_TRUE(platform::IniWriteString(path, "Install", "j", "w"));
  EXPECT_EQ(ReadFile(path), utf16 + std::string("j\0=\0w\0\n\0", 8));
  EXPECT_EQ(platform::IniReadString(path, "Install", "j", ""), "w");
}

TEST(IniFile, WritingRefusesTextThatWouldAddLinesOrChangeNames) {
  TempDir dir;
  std::string path = WriteFile(dir / "c.ini", "[S]\nk=v\n");
  const char* bad[][3] = {{"S", "k", "v\n[Evil]\nx=1"}, {"S", "k", "v\r"}, {"S", "a=b", "v"},
                          {"S", "k\nj", "v"},           {"S]x", "k", "v"}, {"S", "", "v"}};
  for (const auto& b : bad) {
    EXPECT_FALSE(platform::IniWriteString(path, b[0], b[1], b[2])) << b[0] << "/" << b[1] << "/" << b[2];
  }
  EXPECT_EQ(ReadFile(path), "[S]\nk=v\n");
}

TEST(IniFile, WritingCreatesTheFileButNotTheFolder) {
  TempDir dir;
  ASSERT_TRUE(platform::IniWriteString(dir / "new.ini", "S", "k", "v"));
  EXPECT_EQ(ReadFile(dir / "new.ini"), "[S]\nk=v\n");
  EXPECT_FALSE(platform::IniWriteString(dir / "no/such/folder.ini", "S", "k", "v"));
}

TEST(IniFile, BrokenFilesReadWithoutHarm) {
  TempDir dir;
  std::string junk;
  for (int i = 0; i < 100000; ++i) junk.push_back(static_cast<char>((i * 7919) & 0xFF));
  std::string hugeLine = "[S]\nk=" + std::string(10 * 1024 * 1024, 'v');
  const std::string texts[] = {junk, hugeLine, std::string("[S]\0k=1\n", 8), "[S", "[]\n=\n==\n"};
  for (const std::string& text : texts) {
    std::string path = WriteFile(dir / "broken.ini", text);
    EXPECT_EQ(platform::IniReadString(path, "Install", "DownloadUrl", "dflt"), "dflt");
    EXPECT_EQ(platform::IniReadInt(path, "Install", "DownloadType", 1), 1);
    ASSERT_TRUE(platform::IniWriteString(path, "Install", "DownloadType", "3"));
    EXPECT_EQ(platform::IniReadInt(path, "Install", "DownloadType", 1), 3);
  }
  EXPECT_EQ(platform::IniReadString(WriteFile(dir / "h.ini", hugeLine), "S", "k", "").size(), 259u);
}

TEST(IniFile, ANamedPipeInPlaceOfTheFileGivesDefaultsWithoutWaiting) {
  TempDir dir;
  std::string path = dir / "pipe.ini";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // In a child, so that a read that waits for a writer cannot hang the suite.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(10);
    bool ok = platform::IniReadString(path, "Install", "DownloadUrl", "dflt") == "dflt" &&
              platform::IniReadInt(path, "Install", "DownloadType", 1) == 1;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(IniFile, TwoProcessesWritingDifferentKeysLoseNeither) {
  TempDir dir;
  std::string path = dir / "shared.ini";
  constexpr int kKeys = 60;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      bool ok = true;
      for (int i = 0; i < kKeys; ++i) {
        ok &= platform::IniWriteString(path, "S", "p" + std::to_string(c) + "_" + std::to_string(i), "v");
      }
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  platform::IniDocument doc(ReadFile(path));
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < kKeys; ++i) {
      std::string key = "p" + std::to_string(c) + "_" + std::to_string(i);
      EXPECT_TRUE(doc.Get("S", key).has_value()) << key;
    }
  }
}

TEST(IniFile, ReadersAndKilledWritersNeverSeeHalfAFile) {
  TempDir dir;
  std::string path = dir / "big.ini";
  const std::string a(256 * 1024, 'a');
  const std::string b(256 * 1024, 'b');
  ASSERT_TRUE(platform::IniWriteString(path, "S", "k", a));
  for (int round = 0; round < 5; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) platform::IniWriteString(path, "S", "k", i % 2 ? a : b);
    }
    for (int i = 0; i < 50; ++i) {
      std::string value = platform::IniReadString(path, "S", "k", "", a.size() + 1);
      ASSERT_TRUE(value == a || value == b) << "read " << value.size() << " bytes";
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::string value = platform::IniReadString(path, "S", "k", "", a.size() + 1);
    ASSERT_TRUE(value == a || value == b) << "after kill: " << value.size() << " bytes";
  }
}

}  // namespace

namespace {

// Runs `write` on a thread of its own and waits (a generous safety limit) for it to end; `release`
// then runs whatever happened, so that a write held up for ever can still end and be joined.
bool EndsWhileHeldUp(const std::function<void()>& write, const std::function<void()>& release) {
  std::promise<void> done;
  std::thread writer([&] {
    write();
    done.set_value();
  });
  bool ended = done.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  release();
  writer.join();
  return ended;
}

}  // namespace

// Writers of one file are ordered by a lock file that only this user can open. Another user who can
// open the folder (0755, as folders usually are) and holds a lock on it holds up no settings write and
// no trace rotation.
TEST(FileLock, AnotherUsersLockOnTheFolderHoldsNothingUp) {
  testing_support::SecondUser other;
  SKIP_WITHOUT_SECOND_USER(other);
  TempDir dir;
  const std::string settings = dir / "settings", state = dir / "state";
  for (const std::string& folder : {settings, state}) {
    ::mkdir(folder.c_str(), 0755);
    testing_support::LetEveryoneEnter(folder);
  }
  std::vector<std::unique_ptr<testing_support::SpawnedChild>> lockers;
  for (const std::string& folder : {settings, state}) {
    lockers.push_back(other.StartHostile({"lock", folder, "shared"}));
    std::string line;
    ASSERT_TRUE(lockers.back()->ReadLine(line) && line == "locked") << folder;
  }
  platform::RotatingLog log(state, "installer");
  bool written = false;
  EXPECT_TRUE(EndsWhileHeldUp(
      [&] {
        written = platform::IniWriteString(settings + "/registry.ini", "Software", "InstallPath", "/opt/x");
        log.Write("first line\n");
      },
      [&] {
        for (auto& locker : lockers) locker->CloseInput();
      }))
      << "held up by another user's lock on the folder";
  EXPECT_TRUE(written);
  EXPECT_EQ(platform::IniReadString(settings + "/registry.ini", "Software", "InstallPath", ""), "/opt/x");
  EXPECT_EQ(ReadFile(state + "/installer.log"), "first line\n");
}

// A lock held by another writer of ours is waited for a bounded time (none on a thread that must never
// wait), then the write goes on without it and says so; the lock file does not outlive its holder.
TEST(FileLock, AHeldLockIsWaitedForAWhileThenTheWriteGoesOnAndSaysSo) {
  TempDir dir;
  const std::string path = dir / "set.ini";
  for (int limitMs : {0, 200}) {
    testing_support::LogCapture trace;
    auto held = std::make_unique<platform::FileLock>(path + ".lock");
    ASSERT_TRUE(held->held()) << held->problem();
    bool written = false;
    std::thread writer([&] {
      platform::SetLockWaitLimitForThisThread(limitMs);
      written = platform::IniWriteString(path, "Install", "Key" + std::to_string(limitMs), "v");
    });
    writer.join();
    EXPECT_TRUE(written) << limitMs;
    EXPECT_EQ(platform::IniReadString(path, "Install", "Key" + std::to_string(limitMs), ""), "v") << limitMs;
    EXPECT_TRUE(trace.Contains(path + " written without its lock")) << limitMs;
    held.reset();
    EXPECT_FALSE(platform::PathExists(path + ".lock")) << limitMs;
  }
  // Free again: taken at once, and gone after the write.
  testing_support::LogCapture trace;
  ASSERT_TRUE(platform::IniWriteString(path, "Install", "Free", "v"));
  EXPECT_FALSE(trace.Contains("without its lock"));
  EXPECT_FALSE(platform::PathExists(path + ".lock"));
}

// The lock file is taken only when it is this user's own regular file: a link planted at its name, or
// a file of another user there, is never locked (nor written through), and the write goes on.
TEST(FileLock, ALinkAtTheLockFilesNameIsNotTaken) {
  TempDir dir;
  const std::string target = WriteFile(dir / "target", "keep");
  ::symlink(target.c_str(), (dir / "set.ini.lock").c_str());
  platform::FileLock lock(dir / "set.ini.lock");
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(lock.problem().empty());
  EXPECT_TRUE(platform::IniWriteString(dir / "set.ini", "S", "k", "v"));
  EXPECT_EQ(ReadFile(target), "keep");
}
